#pragma once
#include "Input/ChordBindings.h"

#include <functional>
#include <vector>

// How the application object and onboarding hold the global key-chord monitor. The callbacks run
// on the monitor's event queue, one event at a time in event order: hop to your own thread inside
// them. Set them before start(). An unset callback is skipped.
class HotkeyMonitoring {
public:
    virtual ~HotkeyMonitoring() = default;

    // A push-to-talk or toggle recording starts / stops and its specific callback is not set.
    std::function<void()> onRecordingStart;
    std::function<void()> onRecordingStop;
    // A running push-to-talk recording becomes a toggle recording.
    std::function<void()> onRecordingRestart;
    std::function<void()> onPushToTalkStart;
    std::function<void()> onPushToTalkStop;
    std::function<void()> onToggleToTalkStart;
    std::function<void()> onToggleToTalkStop;
    std::function<void()> onSaffelChatStart;
    std::function<void()> onSaffelChatStop;

    // Begins listening; true when listening after the call (also when it already was).
    virtual bool start() = 0;
    // Ends listening and resets the matching state.
    virtual void stop() = 0;
    virtual void updateBindings(const ChordBindings& bindings) = 0;
    // True while the user records a new shortcut: no chord matches.
    virtual void setSuspended(bool suspended) = 0;
    // The actions whose chord key another application grabs already: the chord still matches, but
    // the focused application sees its key too. Empty where nothing is grabbed.
    virtual std::vector<ChordAction> actionsWithRefusedKeyGrab() const { return {}; }
};
