/*
 * Turns the activated and deactivated signals of the desktop's shortcut service into the start and
 * stop callbacks of the recording and chat chords. start() connects a helper object to the service
 * and asks for the bindings; from then on the signals go through press() or release(), which map
 * the id back to a ChordAction. Flags remember which chords are under way, and stop() clears them
 * without calling a callback.
 */
#include "Input/PortalChordMonitor.h"

#include "Input/ChordAction.h"

PortalChordMonitor::PortalChordMonitor(std::shared_ptr<GlobalShortcutsService> shortcuts)
    : service_(std::move(shortcuts))
{
}

PortalChordMonitor::~PortalChordMonitor()
{
    delete receiver_.data();
}

QList<GlobalShortcutsService::Shortcut> PortalChordMonitor::shortcuts()
{
    return {
        { rawValue(ChordAction::pushToTalk), QStringLiteral("Hold to Record"), {} },
        { rawValue(ChordAction::toggleToTalk), QStringLiteral("Toggle Recording"), {} },
        { rawValue(ChordAction::saffelChat), QStringLiteral("Zazovor Orevuzo"), {} },
    };
}

bool PortalChordMonitor::start()
{
    listening_ = true;
    if (!service_) {
        return true;
    }
    if (!receiver_) {
        // the connections end with the monitor, whoever else holds the service
        receiver_ = new QObject;
        QObject::connect(service_.get(), &GlobalShortcutsService::activated, receiver_.data(),
            [this](const QString& id) { press(id); });
        QObject::connect(service_.get(), &GlobalShortcutsService::deactivated, receiver_.data(),
            [this](const QString& id) { release(id); });
    }
    // A service that has left the idle state is not asked again, so stop() followed by start()
    // goes on with the earlier request and connections.
    if (service_->state() == GlobalShortcutsService::State::idle) {
        service_->bind(shortcuts());
    }
    return true;
}

void PortalChordMonitor::stop()
{
    listening_ = false;
    pushToTalkDown_ = false;
    toggledOn_ = false;
    chatDown_ = false;
}

void PortalChordMonitor::call(const std::function<void()>& specific, const std::function<void()>& general)
{
    // The chord's own callback replaces the general one and is not called in addition to it; with
    // neither set, nothing happens.
    if (specific) {
        specific();
    } else if (general) {
        general();
    }
}

void PortalChordMonitor::press(const QString& id)
{
    // A press dropped here sets no flag, so its later release finds nothing to end.
    if (!listening_ || suspended_) {
        return;
    }
    const auto action = fromRawValue<ChordAction>(id);
    if (!action) {
        return;
    }
    switch (*action) {
    case ChordAction::pushToTalk:
        // a desktop that repeats the press while the key is held starts one recording
        if (!pushToTalkDown_) {
            pushToTalkDown_ = true;
            call(onPushToTalkStart, onRecordingStart);
        }
        break;
    case ChordAction::toggleToTalk:
        // One press starts and the next one stops; release() has no branch for this chord, so
        // letting the key go changes nothing.
        toggledOn_ = !toggledOn_;
        call(toggledOn_ ? onToggleToTalkStart : onToggleToTalkStop, toggledOn_ ? onRecordingStart : onRecordingStop);
        break;
    case ChordAction::saffelChat:
        if (!chatDown_) {
            chatDown_ = true;
            call(onSaffelChatStart, {});
        }
        break;
    }
}

void PortalChordMonitor::release(const QString& id)
{
    const auto action = fromRawValue<ChordAction>(id);
    if (!action || !listening_) {
        return;
    }
    // a release ends its press also while suspended: no recording outlives its key
    if (*action == ChordAction::pushToTalk && pushToTalkDown_) {
        pushToTalkDown_ = false;
        call(onPushToTalkStop, onRecordingStop);
    } else if (*action == ChordAction::saffelChat && chatDown_) {
        chatDown_ = false;
        call(onSaffelChatStop, {});
    }
}
