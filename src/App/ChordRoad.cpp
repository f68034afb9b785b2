// The chords: the hotkey monitor's callbacks, the shortcut editor and its pause.
#include "App/ChordRoad.h"

#include "App/AppSettings.h"
#include "App/DictationRoad.h"
#include "App/MenuBarMenu.h"
#include "App/SaffelChatRoad.h"
#include "Debug/DebugLogStore.h"
#include "Input/ChordBindingStore.h"
#include "Input/HotkeyMonitoring.h"
#include "Platform/PermissionChecker.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Transcription/ModelManager.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A monitor callback: hops to the main thread and acts there while the road lives.
template <class F> std::function<void()> onMainThread(ChordRoad* road, F&& action)
{
    // The callback holds the road weakly and the action receives it as a parameter, so an action
    // must not capture the road itself: the monitor is shared and may still hold these callbacks
    // when the road is gone.
    QPointer<ChordRoad> self(road);
    return [self, action = std::forward<F>(action)] { MainThread::post(self, action); };
}

} // namespace

ChordRoad::ChordRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    // the chat's chord comes and goes with the switch; a key of it held elsewhere is said at once
    connect(services_.settings, &AppSettings::saffelChatEnabledChanged, this, &ChordRoad::updateBindings);
}

ChordRoad::~ChordRoad() = default;

void ChordRoad::log(DebugLogCategory category, const QString& message)
{
    services_.debugLogStore->record(category, message);
}

void ChordRoad::updateBindings()
{
    services_.hotkeyMonitor->updateBindings(services_.shortcutBindings());
    if (hotkeyMonitorStarted_) {
        showRefusedKeyGrabs();
    }
}

// May be called again, as a retry does: callbacks and bindings are installed on each call, but the
// monitor is started only until one start succeeds. Both are in place before start(), so the first
// chord already finds its handler.
void ChordRoad::startHotkeyMonitor()
{
    HotkeyMonitoring& monitor = *services_.hotkeyMonitor;
    // Dictation is driven through the push-to-talk and toggle pairs below, so the general start
    // and stop callbacks are left empty.
    monitor.onRecordingStart = nullptr;
    monitor.onRecordingStop = nullptr;
    monitor.onRecordingRestart
        = onMainThread(this, [](ChordRoad& self) { self.services_.dictation->keepOrDiscardAudioForToggleUpgrade(); });
    const auto start = [](ChordRoad& self) { self.services_.dictation->pressDictationChord(); };
    const auto stop = [](ChordRoad& self) { self.services_.dictation->releaseDictationChord(); };
    // Both kinds of chord share the same two actions. The road does not tell holding from
    // toggling; that difference lies in when the monitor calls start and stop.
    monitor.onPushToTalkStart = onMainThread(this, start);
    monitor.onPushToTalkStop = onMainThread(this, stop);
    monitor.onToggleToTalkStart = onMainThread(this, start);
    monitor.onToggleToTalkStop = onMainThread(this, stop);
    monitor.onSaffelChatStart = onMainThread(this, [](ChordRoad& self) { self.pressSaffelChatChord(); });
    // The chat chord acts on its press alone: one press begins the recording and the next ends it,
    // so a release has nothing to do.
    monitor.onSaffelChatStop = [] {};

    monitor.updateBindings(services_.shortcutBindings());

    if (hotkeyMonitorStarted_) {
        log(DebugLogCategory::hotkey, QStringLiteral("Hotkey monitor start skipped because it is already active."));
        // A repeated call must not hide an error that stands or a load that runs, so the status
        // becomes ready only when neither is the case.
        if (services_.status() != AppStatus::error && services_.modelManager->state() != ModelManagerState::loading) {
            services_.setStatus(AppStatus::ready);
            services_.setErrorMessage(std::nullopt);
        }
        return;
    }
    // Missing access is requested and logged but does not end the attempt; the result of start()
    // below decides.
    if (!services_.inputMonitoringGranted()) {
        services_.requestInputMonitoring();
        log(DebugLogCategory::hotkey,
            QStringLiteral("Global keys not available, attempting to start the chord monitor anyway."));
    }
    if (monitor.start()) {
        hotkeyMonitorStarted_ = true;
        showRefusedKeyGrabs();
        // while the speech model loads the status stays "loading" until the load's outcome
        if (services_.modelManager->state() != ModelManagerState::loading) {
            services_.setStatus(AppStatus::ready);
            services_.setErrorMessage(std::nullopt);
        }
        log(DebugLogCategory::hotkey, QStringLiteral("Hotkey monitor is ready."));
        return;
    }
    // In a Wayland session no permission helps: the session itself keeps global keys from us.
    if (PermissionChecker::isWaylandSession()) {
        // This branch returns before the accessibility prompt and the advice to retry, which would
        // not help in such a session.
        const QString message = MenuBarMenu::waylandChordsMessage();
        services_.setErrorMessage(message);
        services_.setStatus(AppStatus::error);
        log(DebugLogCategory::hotkey, message);
        return;
    }
    // a call on the session bus: asked from a worker, nothing waits for it
    (void)QtConcurrent::run(BackgroundWork::pool(), [] { PermissionChecker::promptAccessibility(); });
    const QString message = PermissionChecker::capabilityName(PermissionChecker::Pane::inputMonitoring)
        + QStringLiteral(" unavailable — log in to an X11 session, then click Retry");
    services_.setErrorMessage(message);
    services_.setStatus(AppStatus::error);
    log(DebugLogCategory::hotkey, message);
}

void ChordRoad::pressSaffelChatChord()
{
    if (services_.saffelChat->saffelChatRecorder()) {
        services_.saffelChat->endSaffelChatRecording();
    } else {
        services_.saffelChat->beginSaffelChatRecording();
    }
}

void ChordRoad::updateShortcut(const KeyChord& chord, ChordAction action)
{
    // The chords in force are read before the store is asked, so that a refusal can write the same
    // three values back to the settings.
    const KeyChord pushToTalk = services_.settings->pushToTalkChord();
    const KeyChord toggleToTalk = services_.settings->toggleToTalkChord();
    const KeyChord saffelChat = services_.settings->saffelChatChord();
    // The store is asked first, so a chord it refuses reaches neither the settings nor the
    // monitor.
    if (!services_.chordBindingStore->setBinding(chord, action)) {
        // the views redraw the chords in force
        services_.settings->setChord(ChordAction::pushToTalk, pushToTalk);
        services_.settings->setChord(ChordAction::toggleToTalk, toggleToTalk);
        services_.settings->setChord(ChordAction::saffelChat, saffelChat);
        services_.setShortcutErrorMessage(QStringLiteral("That shortcut is already in use."));
        return;
    }
    services_.settings->setChord(action, chord);
    services_.hotkeyMonitor->updateBindings(services_.shortcutBindings());
    // This also clears the message left by an earlier refused attempt when no key is held
    // elsewhere.
    showRefusedKeyGrabs();
}

void ChordRoad::setShortcutCaptureActive(bool active)
{
    // While the editor listens for a new chord, the monitor is suspended so that the keys typed
    // there do not start a dictation. A caller that passes true must pass false afterwards, or the
    // chords stay off.
    services_.hotkeyMonitor->setSuspended(active);
}

void ChordRoad::showRefusedKeyGrabs()
{
    if (!services_.hotkeyMonitor->actionsWithRefusedKeyGrab().empty()) {
        services_.setShortcutErrorMessage(QStringLiteral("That shortcut is in use by another application."));
    } else {
        services_.setShortcutErrorMessage(std::nullopt);
    }
}
