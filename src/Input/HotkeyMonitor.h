#pragma once
#include "Debug/DebugLogger.h"
#include "Input/ChordBindings.h"
#include "Input/ChordEngine.h"
#include "Input/HotkeyMonitoring.h"
#include "Platform/KeyEventSource.h"
#include "Platform/KeyGrabber.h"
#include "Platform/KeyStateProvider.h"
#include "Platform/PhysicalKey.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class HotkeyMonitorThread;

// Watches the whole desktop's keyboard for the bound key chords and tells its owner when a
// recording starts, stops or changes kind. Key events come from a KeyEventSource on the monitor's
// own thread, which only copies each event and hands it to the event processor; matching and every
// callback run there, one event at a time in event order.
//
// A chord with an ordinary key takes that key from the focused application: while the monitor
// listens and is not suspended, each of its ordinary keys is grabbed with the chord's modifiers
// (the KeyGrabber of the installed keyboard services), so that the chat chord types no "o". A
// chord of modifiers only (the dictation chords) is only listened to, and no other keystroke is
// ever blocked or altered. The grabs follow the bindings, suspension (a chord being recorded must
// reach the recorder) and stop(); a grab that another application holds is left to it and its
// action reported by actionsWithRefusedKeyGrab().
//
// Modifier state comes from each event's own flags word; non-modifier keys are remembered from
// their key-downs and key-ups. Key-downs of ordinary keys are looked at only while the modifiers of
// some chord that contains an ordinary key are held (the "gate"); a key-up of a key the monitor
// counts as held always passes, so a chord key released after its modifiers is not remembered as
// held forever.
//
// While shortcut capture runs (setSuspended(true)) nothing matches; when it ends with keys still
// down, matching stays off until every key is up or one key is pressed afresh.
//
// Whenever the chord state is reset or replaced while a recording runs (new bindings, a change of
// suspension, stop()), the stop callback of that recording is queued on the event processor, so an
// owner never keeps recording after the monitor has forgotten the recording.
//
// The owner's thread calls the constructor, start(), stop(), updateBindings() and setSuspended(),
// and sets the callbacks and the logger before start(). No callback runs with the state lock held,
// so callbacks may call those operations; they must not destroy the monitor.
class HotkeyMonitor : public QObject, public HotkeyMonitoring {
    Q_OBJECT

public:
    // A unit of work for the event processor; it may run on any thread.
    using WorkItem = std::function<void()>;
    // Where captured events are processed. The default is a serial queue of the monitor's own,
    // "VorntSaffel.HotkeyMonitor.events", which keeps event order (the matching assumes it).
    using EventProcessor = std::function<void(WorkItem)>;

    struct EventSnapshot {
        KeyEventSource::EventType type = KeyEventSource::EventType::keyDown;
        PhysicalKey key;
        quint64 flags = 0;
    };

    struct HandlingResult {
        std::optional<QString> logMessage;
        std::optional<ChordAction> startAction;
        std::optional<ChordAction> stopAction;
        std::optional<ChordAction> restartAction;
    };

    // Any provider, processor or factory left empty takes the default: the keyboard services of
    // SystemKeyboard::installed() and the monitor's own serial queue. Nothing is logged and
    // nothing listens until start().
    explicit HotkeyMonitor(ChordBindings bindings, KeyStateProvider keyStateProvider = {},
        ModifierFlagsProvider modifierFlagsProvider = {}, EventProcessor eventProcessor = {},
        KeyEventSourceFactory eventSourceFactory = {}, QObject* parent = nullptr);
    // Ends the listening thread if it still runs (without logging); work items still queued do
    // nothing.
    ~HotkeyMonitor() override;

    // Starts the listening thread and waits until the event source has opened. True when
    // listening (also when it already was); false when the desktop offers no global key events.
    bool start() override;
    // Ends the listening thread (waiting for it), resets the matching state and clears suspension.
    void stop() override;
    void updateBindings(const ChordBindings& bindings) override;
    void setSuspended(bool suspended) override;
    std::vector<ChordAction> actionsWithRefusedKeyGrab() const override { return refusedKeyGrabs_; }

    // What a chord grabs: each ordinary key with the chord's modifier keys (Caps Lock, a lock, is
    // no modifier of a grab); nothing for a chord of modifiers only.
    static std::vector<KeyGrabber::Combination> grabCombinations(const KeyChord& chord);

    // Receives the monitor's lines, always with the hotkey category. Called from the owner's
    // thread and from the event queue.
    DebugLogger debugLogger;

    // The entry for one key event from the listening thread: copies it and hands the event
    // processor a work item. Only the three key event types are taken.
    void handleEvent(KeyEventSource::EventType type, quint16 keyCode, quint64 flags);

    // The live key state the monitor reads, for collaborators that need the same answers.
    const KeyStateProvider& keyStateProvider() const { return keyStateProvider_; }
    const ModifierFlagsProvider& modifierFlagsProvider() const { return modifierFlagsProvider_; }

    // State, read under the lock.
    bool isRunning() const;
    bool isSuspended() const;
    bool requiresAllKeysReleased() const;
    ChordBindings bindings() const;
    PhysicalKeySet monitoredKeys() const;
    ChordEngine chordEngine() const;

private:
    // Lets queued work items reach the monitor only while it exists; the destructor waits for
    // items that are running.
    struct Lifetime {
        std::mutex mutex;
        std::condition_variable idle;
        HotkeyMonitor* monitor = nullptr;
        int running = 0;
    };

    void submit(std::function<void(HotkeyMonitor&)> work);
    void processCapturedEvent(const EventSnapshot& snapshot);
    std::optional<HandlingResult> handleInputLocked(
        ChordEngine::InputEvent event, const PhysicalKeySet& authoritativePressedKeys);
    void apply(const std::optional<HandlingResult>& result);
    // Queues the stop callback of a recording that a reset or replaced engine forgot (called after
    // the lock is released).
    void queueStopOfDroppedRecording(std::optional<ChordAction> action, const QString& reason);
    void log(const QString& message) const;

    bool shouldProcessNonModifierEvents(quint64 flags) const;
    PhysicalKeySet trackedNonModifierPressedKeys() const;
    PhysicalKeySet currentNonModifierPressedKeys() const;
    PhysicalKeySet currentPressedKeys() const;
    PhysicalKeySet modifierPressedKeys(quint64 flags) const;
    void setBindingsLocked(const ChordBindings& bindings);
    static std::vector<PhysicalKeySet> nonModifierBindingPrefixes(const ChordBindings& bindings);
    static QString describe(ChordEngine::InputEvent event);
    // Brings the key grabs in line with the bindings, listening and suspension. Owner's thread.
    void refreshKeyGrabs();

    // Guarded by stateMutex_.
    std::unique_ptr<HotkeyMonitorThread> eventThread_;
    ChordBindings bindings_;
    PhysicalKeySet monitoredKeys_;
    std::vector<PhysicalKeySet> nonModifierBindingPrefixes_;
    ChordEngine chordEngine_;
    bool isSuspended_ = false;
    bool requiresAllKeysReleased_ = false;
    mutable std::mutex stateMutex_;

    // Fixed at construction.
    KeyStateProvider keyStateProvider_;
    ModifierFlagsProvider modifierFlagsProvider_;
    EventProcessor eventProcessor_;
    KeyEventSourceFactory eventSourceFactory_;
    std::shared_ptr<Lifetime> lifetime_;
    std::shared_ptr<KeyGrabber> keyGrabber_;

    // Owner's thread only.
    std::vector<std::pair<ChordAction, KeyGrabber::Combination>> keyGrabs_;
    std::vector<ChordAction> refusedKeyGrabs_;
};
