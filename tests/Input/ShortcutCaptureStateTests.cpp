/*
 * Feeds key events to ShortcutCaptureState, which records a new shortcut as the user presses it.
 * It keeps two sets: the keys down now and every key seen down during this attempt. When a release
 * empties the first set, handle returns the second as a chord and clears both for the next
 * attempt.
 */
#include "Input/ShortcutCaptureState.h"

#include <gtest/gtest.h>

namespace {

using Event = ChordEngine::InputEvent;
const PhysicalKey rs = PhysicalKey::rightSuper;
const PhysicalKey ra = PhysicalKey::rightAlt;
const PhysicalKey sp = PhysicalKey::space;

struct Case {
    const char* name;
    std::vector<Event> events;
    // The chord given by the last event; every earlier event gives nothing.
    std::optional<KeyChord> chord;
};

TEST(ShortcutCaptureState, ChordIsEveryKeyPressedAndFinishesOnTheLastRelease)
{
    // A flag change names a key but not its direction, so the state infers it: the first for a key
    // counts as down, the next as up. Thus rs, ra, ra, rs presses both and releases both, and the
    // chord comes only with the fourth event.
    const Case cases[] = {
        { "modifiers as flag changes",
            { Event::flagsChanged(rs), Event::flagsChanged(ra), Event::flagsChanged(ra), Event::flagsChanged(rs) },
            KeyChord { rs, ra } },
        { "modifiers as key presses", { Event::keyDown(rs), Event::keyDown(ra), Event::keyUp(ra), Event::keyUp(rs) },
            KeyChord { rs, ra } },
        { "space released first", { Event::keyDown(rs), Event::keyDown(sp), Event::keyUp(sp), Event::keyUp(rs) },
            KeyChord { rs, sp } },
        { "a key tapped while a modifier is held",
            { Event::keyDown(rs), Event::keyDown(PhysicalKey::a), Event::keyUp(PhysicalKey::a), Event::keyUp(rs) },
            KeyChord { rs, PhysicalKey::a } },
        { "one plain key", { Event::keyDown(PhysicalKey::a), Event::keyUp(PhysicalKey::a) },
            KeyChord { PhysicalKey::a } },
        { "repeats change nothing", { Event::keyDown(sp), Event::keyDown(sp), Event::keyDown(sp), Event::keyUp(sp) },
            KeyChord { sp } },
        { "a key released unseen changes nothing", { Event::keyUp(PhysicalKey::a) }, std::nullopt },
        { "a flag change of an unseen modifier counts as it going down", { Event::flagsChanged(rs) }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutCaptureState state;
        // Stops one short of the end, as the last event is checked separately below. Writing i + 1
        // < size() avoids size() - 1, which would wrap around on an empty list.
        for (size_t i = 0; i + 1 < c.events.size(); ++i) {
            EXPECT_FALSE(state.handle(c.events[i]).has_value()) << "event " << i;
        }
        EXPECT_EQ(state.handle(c.events.back()), c.chord);
    }
}

TEST(ShortcutCaptureState, FinishingResetsForTheNextAttempt)
{
    ShortcutCaptureState state;
    state.handle(Event::keyDown(rs));
    state.handle(Event::keyDown(sp));
    EXPECT_EQ(state.capturedKeys, (PhysicalKeySet { rs, sp }));
    EXPECT_FALSE(state.handle(Event::keyUp(sp)).has_value());
    // Releasing space shrinks only pressedKeys; capturedKeys still holds it, which is how a key
    // let go early stays in the chord.
    EXPECT_EQ(state.pressedKeys, (PhysicalKeySet { rs }));
    EXPECT_EQ(state.capturedKeys, (PhysicalKeySet { rs, sp }));
    EXPECT_EQ(state.handle(Event::keyUp(rs)), (KeyChord { rs, sp }));
    EXPECT_EQ(state, ShortcutCaptureState {});
    state.handle(Event::flagsChanged(ra));
    // The chord holds ra alone: nothing of the finished attempt, neither rs nor sp, is carried
    // over.
    EXPECT_EQ(state.handle(Event::flagsChanged(ra)), KeyChord { ra });
}

TEST(ShortcutCaptureState, ResetEmptiesBothSets)
{
    ShortcutCaptureState state;
    state.handle(Event::keyDown(rs));
    state.reset();
    EXPECT_TRUE(state.pressedKeys.empty());
    EXPECT_TRUE(state.capturedKeys.empty());
    // After the reset this is the release of a key not known to be down, so it finishes nothing.
    EXPECT_FALSE(state.handle(Event::keyUp(rs)).has_value());
}

} // namespace
