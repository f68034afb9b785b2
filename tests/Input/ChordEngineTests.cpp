/*
 * Drives the engine that turns held keys into recording effects and checks its answers change by
 * change. A test passes either a whole pressed set to syncPressedKeys or single events to handle,
 * then compares the returned effects with the match, the pressed set and the active action. The
 * match tells how the held keys compare with the chords, the active action which recording is
 * running, and the two may differ. This state carries over between calls, so the order of steps
 * matters.
 */
#include "Input/ChordEngine.h"

#include <gtest/gtest.h>

#include <ostream>

using Effect = ChordEngine::Effect;
using Event = ChordEngine::InputEvent;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the global namespace,
// where ChordEngine lives, and outside the unnamed one below.
void PrintTo(Effect effect, std::ostream* out)
{
    // Indexed by the numeric value of the effect, so the names have to follow the order of the
    // enum.
    const char* names[] = { "startRecording", "stopRecording", "restartRecording" };
    *out << names[int(effect)];
}

namespace {

const PhysicalKey rs = PhysicalKey::rightSuper;
const PhysicalKey ra = PhysicalKey::rightAlt;
const PhysicalKey sp = PhysicalKey::space;
const PhysicalKey o = PhysicalKey::o;

// The toggle chord is the push-to-talk chord plus space. Whoever presses space last passes through
// push-to-talk first, which is the case restartRecording serves.
const ChordBindings defaultBindings {
    { ChordAction::pushToTalk, KeyChord { rs, ra } },
    { ChordAction::toggleToTalk, KeyChord { rs, ra, sp } },
    { ChordAction::saffelChat, KeyChord { rs, o } },
};

using Active = std::optional<ChordAction>;
constexpr Active none = std::nullopt;

// One change of the pressed set: the action expected to be active before it, then the match,
// active action and effects expected after it.
struct Step {
    PhysicalKeySet pressed;
    Active activeBefore;
    ChordMatchResult match;
    Active activeAfter;
    std::vector<Effect> effects;
};

void runSteps(ChordEngine& engine, const std::vector<Step>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // Stops the run when the engine is not in the expected state, since the results of later
        // steps would mean little.
        ASSERT_EQ(engine.activeRecordingAction(), step.activeBefore) << "step " << i;
        const std::vector<Effect> effects = engine.syncPressedKeys(step.pressed);
        EXPECT_EQ(engine.matchResult(), step.match) << "step " << i;
        EXPECT_EQ(engine.activeRecordingAction(), step.activeAfter) << "step " << i;
        EXPECT_EQ(effects, step.effects) << "step " << i;
        EXPECT_EQ(engine.pressedKeys(), step.pressed) << "step " << i;
    }
}

// Space turns a running push-to-talk into a toggle recording with a restart. From then on releases
// and the push-to-talk chord do nothing, until the full toggle chord stops it. Letting go of space
// then leaves exactly the push-to-talk chord, which starts a new recording, and losing right Alt
// ends that one.
TEST(ChordEngine, WorkedSequenceWithTheDefaultChords)
{
    ChordEngine engine(defaultBindings);
    runSteps(engine,
        {
            { { rs }, none, ChordMatchResult::partial(), none, {} },
            { { rs, ra }, none, ChordMatchResult::exact(ChordAction::pushToTalk), ChordAction::pushToTalk,
                { Effect::startRecording } },
            { { rs, ra, sp }, ChordAction::pushToTalk, ChordMatchResult::exact(ChordAction::toggleToTalk),
                ChordAction::toggleToTalk, { Effect::restartRecording } },
            { { rs, ra }, ChordAction::toggleToTalk, ChordMatchResult::exact(ChordAction::pushToTalk),
                ChordAction::toggleToTalk, {} },
            { {}, ChordAction::toggleToTalk, ChordMatchResult::noMatch(), ChordAction::toggleToTalk, {} },
            { { rs, ra }, ChordAction::toggleToTalk, ChordMatchResult::exact(ChordAction::pushToTalk),
                ChordAction::toggleToTalk, {} },
            { { rs, ra, sp }, ChordAction::toggleToTalk, ChordMatchResult::exact(ChordAction::toggleToTalk), none,
                { Effect::stopRecording } },
            { { rs, ra }, none, ChordMatchResult::exact(ChordAction::pushToTalk), ChordAction::pushToTalk,
                { Effect::startRecording } },
            { { rs }, ChordAction::pushToTalk, ChordMatchResult::partial(), none, { Effect::stopRecording } },
        });
}

TEST(ChordEngine, TransitionTable)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Starting needs the exact chord, while holding needs just its keys among those pressed: {rs,
    // ra, o} keeps a push-to-talk going but starts nothing. A partial match is a set that extra
    // keys could complete, such as {rs, sp}. A change that stops one recording does not start
    // another, even if the remaining keys form a chord.
    const Case cases[] = {
        { "toggle started directly from a partial set",
            { { { rs, sp }, none, ChordMatchResult::partial(), none, {} },
                { { rs, sp, ra }, none, ChordMatchResult::exact(ChordAction::toggleToTalk), ChordAction::toggleToTalk,
                    { Effect::startRecording } } } },
        { "push-to-talk survives extra keys, stops on losing a chord key, chat does not start on the same change",
            { { { rs, ra }, none, ChordMatchResult::exact(ChordAction::pushToTalk), ChordAction::pushToTalk,
                  { Effect::startRecording } },
                { { rs, ra, o }, ChordAction::pushToTalk, ChordMatchResult::noMatch(), ChordAction::pushToTalk, {} },
                { { rs, o }, ChordAction::pushToTalk, ChordMatchResult::exact(ChordAction::saffelChat), none,
                    { Effect::stopRecording } } } },
        { "toggle ignores the chat chord and releases",
            { { { rs, ra, sp }, none, ChordMatchResult::exact(ChordAction::toggleToTalk), ChordAction::toggleToTalk,
                  { Effect::startRecording } },
                { { rs, o }, ChordAction::toggleToTalk, ChordMatchResult::exact(ChordAction::saffelChat),
                    ChordAction::toggleToTalk, {} },
                { {}, ChordAction::toggleToTalk, ChordMatchResult::noMatch(), ChordAction::toggleToTalk, {} } } },
        { "chat holds with extra keys and stops when its chord breaks",
            { { { rs, o }, none, ChordMatchResult::exact(ChordAction::saffelChat), ChordAction::saffelChat,
                  { Effect::startRecording } },
                { { rs, o, ra }, ChordAction::saffelChat, ChordMatchResult::noMatch(), ChordAction::saffelChat, {} },
                { { rs, ra, o, sp }, ChordAction::saffelChat, ChordMatchResult::noMatch(), ChordAction::saffelChat,
                    {} },
                { { rs, ra }, ChordAction::saffelChat, ChordMatchResult::exact(ChordAction::pushToTalk), none,
                    { Effect::stopRecording } } } },
        { "extra keys beyond a chord never start it",
            { { { rs, ra, o }, none, ChordMatchResult::noMatch(), none, {} },
                { { rs, ra, PhysicalKey::a }, none, ChordMatchResult::noMatch(), none, {} } } },
        { "the empty set never matches",
            { { { rs }, none, ChordMatchResult::partial(), none, {} },
                { {}, none, ChordMatchResult::noMatch(), none, {} } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so no active action or pressed key leaks into the next one.
        ChordEngine engine(defaultBindings);
        runSteps(engine, c.steps);
    }
}

// The same set twice must not count as two presses. With the toggle chord a second evaluation
// would stop the recording that the first had started. An empty set given to a new engine is no
// change either.
TEST(ChordEngine, UnchangedSetIsNotEvaluated)
{
    ChordEngine engine(defaultBindings);
    EXPECT_TRUE(engine.syncPressedKeys({}).empty());
    ASSERT_EQ(engine.syncPressedKeys({ rs, ra }), std::vector { Effect::startRecording });
    EXPECT_TRUE(engine.syncPressedKeys({ rs, ra }).empty());
    EXPECT_EQ(engine.activeRecordingAction(), ChordAction::pushToTalk);
}

TEST(ChordEngine, EmptyBindingsNeverMatch)
{
    ChordEngine engine(ChordBindings {});
    EXPECT_TRUE(engine.syncPressedKeys({ rs, ra }).empty());
    // Without chords there is nothing the held keys could be part of, so the result is no match
    // and not a partial one.
    EXPECT_EQ(engine.matchResult(), ChordMatchResult::noMatch());
    EXPECT_FALSE(engine.activeRecordingAction().has_value());
}

TEST(ChordEngine, HandleUpdatesThePressedSetEventByEvent)
{
    ChordEngine engine(defaultBindings);
    // A flags change names the key but not whether it went down or up, so the engine flips its
    // membership: the first event for rs adds it, the next removes it.
    EXPECT_TRUE(engine.handle(Event::flagsChanged(rs)).empty());
    EXPECT_EQ(engine.pressedKeys(), (PhysicalKeySet { rs }));
    EXPECT_EQ(engine.handle(Event::flagsChanged(ra)), std::vector { Effect::startRecording });
    // a key-down of a held key and a key-up of a key not held change nothing
    EXPECT_TRUE(engine.handle(Event::keyDown(ra)).empty());
    EXPECT_TRUE(engine.handle(Event::keyUp(sp)).empty());
    EXPECT_EQ(engine.pressedKeys(), (PhysicalKeySet { rs, ra }));
    EXPECT_EQ(engine.handle(Event::keyDown(sp)), std::vector { Effect::restartRecording });
    // Leaves {rs, ra}, the push-to-talk chord, but the toggle recording is active and goes on
    // without an effect.
    EXPECT_TRUE(engine.handle(Event::keyUp(sp)).empty());
    // a flags change always toggles membership and evaluates
    EXPECT_TRUE(engine.handle(Event::flagsChanged(ra)).empty());
    EXPECT_EQ(engine.pressedKeys(), (PhysicalKeySet { rs }));
    EXPECT_TRUE(engine.handle(Event::flagsChanged(rs)).empty());
    EXPECT_EQ(engine.activeRecordingAction(), ChordAction::toggleToTalk);
    // The set is empty before this, so the chord is built again in another order: {sp}, {sp, rs},
    // then all three. The stop comes with the last key, whichever key that is.
    EXPECT_TRUE(engine.handle(Event::keyDown(sp)).empty());
    EXPECT_TRUE(engine.handle(Event::flagsChanged(rs)).empty());
    EXPECT_EQ(engine.handle(Event::flagsChanged(ra)), std::vector { Effect::stopRecording });
    EXPECT_FALSE(engine.activeRecordingAction().has_value());
}

TEST(ChordEngine, ResetForgetsWithoutEffect)
{
    ChordEngine engine(defaultBindings);
    ASSERT_EQ(engine.syncPressedKeys({ rs, ra }), std::vector { Effect::startRecording });
    engine.reset();
    EXPECT_TRUE(engine.pressedKeys().empty());
    EXPECT_FALSE(engine.activeRecordingAction().has_value());
    // Were push-to-talk still active, the missing right Alt would give stopRecording here. An
    // empty result shows that the reset really forgot it.
    EXPECT_TRUE(engine.syncPressedKeys({ rs }).empty());
    EXPECT_EQ(engine.syncPressedKeys({ rs, ra }), std::vector { Effect::startRecording });
}

} // namespace
