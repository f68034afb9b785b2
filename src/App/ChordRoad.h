#pragma once
#include "App/AppStatus.h"
#include "Debug/DebugLogCategory.h"
#include "Input/ChordAction.h"
#include "Input/ChordBindings.h"
#include "Input/KeyChord.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class ChordBindingStore;
class DebugLogStore;
class DictationRoad;
class HotkeyMonitoring;
class ModelManager;
class SaffelChatRoad;

// The chords: the chord monitor's callbacks (each hops to the main thread and hands the press
// to the dictation or the voice chat), the monitor's start, and the shortcut editor's chords and
// pause. Owned by the application object, which hands in the services below; they must outlive
// the road. Main thread only.
class ChordRoad : public QObject {
    Q_OBJECT

public:
    // The monitor and the bindings' store, the roads the chords start, and what the application
    // object does for the chords: the bindings in force, the input-monitoring access, and its
    // published status, error and shortcut error.
    struct Services {
        AppSettings* settings = nullptr;
        std::shared_ptr<HotkeyMonitoring> hotkeyMonitor;
        std::shared_ptr<ChordBindingStore> chordBindingStore;
        std::shared_ptr<ModelManager> modelManager;
        std::shared_ptr<DebugLogStore> debugLogStore;
        DictationRoad* dictation = nullptr;
        SaffelChatRoad* saffelChat = nullptr;
        std::function<ChordBindings()> shortcutBindings;
        std::function<bool()> inputMonitoringGranted;
        std::function<void()> requestInputMonitoring;
        std::function<AppStatus()> status;
        std::function<void(AppStatus)> setStatus;
        std::function<void(const std::optional<QString>&)> setErrorMessage;
        std::function<void(const std::optional<QString>&)> setShortcutErrorMessage;
    };

    explicit ChordRoad(Services services, QObject* parent = nullptr);
    ~ChordRoad() override;

    // Installs the chord callbacks, hands the monitor the bindings and starts it once.
    void startHotkeyMonitor();
    bool hotkeyMonitorStarted() const { return hotkeyMonitorStarted_; }
    // The chat chord's press: begins the chat recording, or ends the one that runs.
    void pressSaffelChatChord();
    // Stores the chord (a chord of another action is refused: "That shortcut is already in use.")
    // and hands the monitor the bindings; a chord whose key another application grabs is kept but
    // reported: "That shortcut is in use by another application."
    void updateShortcut(const KeyChord& chord, ChordAction action);
    void setShortcutCaptureActive(bool active);
    // Hands the monitor the current bindings; once it runs, a key of them that another
    // application grabs is reported at once.
    void updateBindings();

private:
    // The shortcut error after the monitor took the bindings: "That shortcut is in use by another
    // application." while another application grabs the key of a chord, else none.
    void showRefusedKeyGrabs();
    void log(DebugLogCategory category, const QString& message);

    Services services_;
    bool hotkeyMonitorStarted_ = false;
};
