// Chord wiring: the hotkey monitor's callbacks, the shortcut editor and its pause.
#include "App/AppState.h"

#include "App/DictationRoad.h"
#include "App/MenuBarMenu.h"
#include "App/SaffelChatRoad.h"
#include "Input/ChordBindingStore.h"
#include "Input/HotkeyMonitoring.h"
#include "Platform/PermissionChecker.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Transcription/ModelManager.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A monitor callback: hops to the main thread and acts there while the application object lives.
template <class F> std::function<void()> onMainThread(AppState* appState, F&& action)
{
    // The guard is captured by value, so a callback the monitor keeps after the application object
    // is gone holds a null pointer, not a dangling one.
    QPointer<AppState> self(appState);
    return [self, action = std::forward<F>(action)] { MainThread::post(self, action); };
}

} // namespace

// Wires callbacks and bindings before trying start(), so a monitor that begins to listen is
// already complete. A further call is allowed: it wires everything again and leaves through the
// already-active branch.
void AppState::startHotkeyMonitor()
{
    HotkeyMonitoring& monitor = hotkeyMonitor();
    // Dictation is driven only by the push-to-talk and toggle callbacks below; clearing the
    // general pair removes handlers set on this monitor earlier.
    monitor.onRecordingStart = nullptr;
    monitor.onRecordingStop = nullptr;
    monitor.onRecordingRestart
        = onMainThread(this, [](AppState& self) { self.dictation().keepOrDiscardAudioForToggleUpgrade(); });
    // Both chord modes share these two handlers, so telling a held key from a toggle is not done
    // here.
    const auto start = [](AppState& self) { self.dictation().pressDictationChord(); };
    const auto stop = [](AppState& self) { self.dictation().releaseDictationChord(); };
    monitor.onPushToTalkStart = onMainThread(this, start);
    monitor.onPushToTalkStop = onMainThread(this, stop);
    monitor.onToggleToTalkStart = onMainThread(this, start);
    monitor.onToggleToTalkStop = onMainThread(this, stop);
    monitor.onSaffelChatStart = onMainThread(this, [](AppState& self) { self.pressSaffelChatChord(); });
    // The chat chord acts on the press alone: one press begins a recording and the next ends it,
    // so the release has nothing to do.
    monitor.onSaffelChatStop = [] {};

    // Comes before the early return below, so an already active monitor also gets the current
    // bindings.
    monitor.updateBindings(shortcutBindings());

    if (hotkeyMonitorStarted()) {
        log(DebugLogCategory::hotkey, QStringLiteral("Hotkey monitor start skipped because it is already active."));
        // An error on show keeps its message, and a running model load keeps its own status.
        if (status() != AppStatus::error && modelManager().state() != ModelManagerState::loading) {
            setStatus(AppStatus::ready);
            setErrorMessage(std::nullopt);
        }
        return;
    }
    // Missing access does not end the attempt; the result of start() decides.
    if (!inputMonitoringGranted()) {
        requestInputMonitoring();
        log(DebugLogCategory::hotkey,
            QStringLiteral("Global keys not available, attempting to start the chord monitor anyway."));
    }
    if (monitor.start()) {
        // Set only after a successful start, so a failed one can be tried again in full.
        setHotkeyMonitorStarted(true);
        showRefusedKeyGrabs();
        // while the speech model loads the status stays "loading" until the load's outcome
        if (modelManager().state() != ModelManagerState::loading) {
            setStatus(AppStatus::ready);
            setErrorMessage(std::nullopt);
        }
        log(DebugLogCategory::hotkey, QStringLiteral("Hotkey monitor is ready."));
        return;
    }
    // In a Wayland session no permission helps: the session itself keeps global keys from us.
    if (PermissionChecker::isWaylandSession()) {
        const QString message = MenuBarMenu::waylandChordsMessage();
        setErrorMessage(message);
        setStatus(AppStatus::error);
        log(DebugLogCategory::hotkey, message);
        return;
    }
    // a call on the session bus: asked from a worker, nothing waits for it
    (void)QtConcurrent::run(BackgroundWork::pool(), [] { PermissionChecker::promptAccessibility(); });
    const QString message = PermissionChecker::capabilityName(PermissionChecker::Pane::inputMonitoring)
        + QStringLiteral(" unavailable — log in to an X11 session, then click Retry");
    setErrorMessage(message);
    setStatus(AppStatus::error);
    log(DebugLogCategory::hotkey, message);
}

void AppState::pressSaffelChatChord()
{
    // The existing recorder is the only state of this toggle: with one the press ends the
    // recording, without one it begins one.
    if (saffelChat_->saffelChatRecorder()) {
        saffelChat_->endSaffelChatRecording();
    } else {
        saffelChat_->beginSaffelChatRecording();
    }
}

void AppState::updateShortcut(const KeyChord& chord, ChordAction action)
{
    // Read before the store is asked, so a refusal can put back all three chords.
    const KeyChord pushToTalk = settings().pushToTalkChord();
    const KeyChord toggleToTalk = settings().toggleToTalkChord();
    const KeyChord saffelChat = settings().saffelChatChord();
    if (!chordBindingStore().setBinding(chord, action)) {
        // the views redraw the chords in force
        settings().setChord(ChordAction::pushToTalk, pushToTalk);
        settings().setChord(ChordAction::toggleToTalk, toggleToTalk);
        settings().setChord(ChordAction::saffelChat, saffelChat);
        setShortcutErrorMessage(QStringLiteral("That shortcut is already in use."));
        return;
    }
    // Reached only once the store has accepted the chord; the settings must change before
    // shortcutBindings() is read for the monitor.
    settings().setChord(action, chord);
    hotkeyMonitor().updateBindings(shortcutBindings());
    showRefusedKeyGrabs();
}

// Calls are not counted here: the latest value is what the monitor gets.
void AppState::setShortcutCaptureActive(bool active)
{
    hotkeyMonitor().setSuspended(active);
}

void AppState::showRefusedKeyGrabs()
{
    // An empty list also clears an older message, such as "already in use" from a refused edit
    // before this one.
    if (!hotkeyMonitor().actionsWithRefusedKeyGrab().empty()) {
        setShortcutErrorMessage(QStringLiteral("That shortcut is in use by another application."));
    } else {
        setShortcutErrorMessage(std::nullopt);
    }
}
