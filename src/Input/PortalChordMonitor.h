#pragma once
#include "Input/HotkeyMonitoring.h"
#include "Platform/GlobalShortcutsService.h"

#include <QPointer>

#include <memory>

// The chords of a Wayland session whose desktop watches shortcuts for the app (the GlobalShortcuts
// portal): the hold-to-record, toggle and voice-chat shortcuts are the desktop's, their press and
// release come as the service's activated and deactivated signals, so that hold-to-record holds
// as with the app's own chords. The command-line control (AppRemoteControl) keeps working beside
// it, and is all there is where the desktop has no such service.
//
// start() asks the desktop to bind the shortcuts the first time and answers true at once: the app
// is ready for a bound command or shortcut while the desktop is still asking the user. The keys
// are the desktop's choice, so updateBindings() changes nothing. Main thread.
class PortalChordMonitor : public HotkeyMonitoring {
public:
    explicit PortalChordMonitor(std::shared_ptr<GlobalShortcutsService> shortcuts);
    ~PortalChordMonitor() override;

    bool start() override;
    void stop() override;
    void updateBindings(const ChordBindings&) override { }
    void setSuspended(bool suspended) override { suspended_ = suspended; }

    bool isListening() const { return listening_; }
    // The shortcuts the app asks the desktop for: one per chord action, its raw value the id.
    static QList<GlobalShortcutsService::Shortcut> shortcuts();

private:
    void press(const QString& id);
    void release(const QString& id);
    static void call(const std::function<void()>& specific, const std::function<void()>& general);

    std::shared_ptr<GlobalShortcutsService> service_;
    QPointer<QObject> receiver_;
    bool listening_ = false;
    bool suspended_ = false;
    bool pushToTalkDown_ = false;
    bool toggledOn_ = false;
    bool chatDown_ = false;
};
