// Post-paste learning with a manual clock and scripted reads of the pasted-into field: when a
// correction is learned, when a session ends, and which edits count as a narrow correction.
#include "Cleanup/PostPasteLearningCoordinator.h"

#include "Cleanup/CorrectionStore.h"
#include "Cleanup/PostPasteLearningObservationProvider.h"
#include "Input/FocusedElementLocator.h"
#include "Support/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibleElement.h"
#include "support/FakeFocusedElementReader.h"
#include "support/FakeWindowList.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Work items run when the test moves the clock to them.
struct ManualClock {
    double now = 0;
    // Keyed by due time, so the earliest item is at the front; items due at the same time keep the
    // order in which they were added.
    std::multimap<double, std::function<void()>> pending;

    PostPasteLearningCoordinator::Scheduler scheduler()
    {
        // The due time is fixed when the item is added: a delay of 1 requested at time 2 is due at
        // 3. The function keeps a pointer to this clock, which must therefore stay in place while
        // the coordinator uses it.
        return [this](double delay, std::function<void()> work) { pending.emplace(now + delay, std::move(work)); };
    }
    // Runs the next work item; false when none is left.
    bool step()
    {
        if (pending.empty()) {
            return false;
        }
        auto it = pending.begin();
        // Set before the work runs, so that a delay requested by the work counts from its own due
        // time.
        now = it->first;
        // Taken out and erased before it runs, because the work may add new items to the map.
        auto work = std::move(it->second);
        pending.erase(it);
        work();
        // Lets the event loop finish what the work has started before the next step looks at the
        // pending items; otherwise a follow-up poll could be missing and the run would end too
        // early.
        drainEvents();
        return true;
    }
    // The limit keeps a session that reschedules itself forever from hanging the test.
    void runAll(int limit = 100)
    {
        while (limit-- > 0 && step()) { }
    }
};

// A coordinator with its surroundings replaced: time comes from the manual clock, field contents
// from the script, and results go into plain lists. A test fills the script, calls handlePaste and
// then moves the clock. The coordinator is declared last and so destroyed first, while the clock
// and the lists that its callbacks use still exist.
struct Learning {
    ManualClock clock;
    std::shared_ptr<CorrectionStore> store = std::make_shared<CorrectionStore>(std::make_shared<UserDefaults>());
    // what the field holds at each poll (1-based); the last entry holds for later polls
    std::vector<std::optional<QString>> script;
    std::vector<double> pollTimes;
    std::vector<MisheardReplacement> learned;
    QStringList logs;
    QStringList sensitive;
    std::unique_ptr<PostPasteLearningCoordinator> coordinator;

    explicit Learning(bool enabled = true)
    {
        coordinator = std::make_unique<PostPasteLearningCoordinator>(
            store, enabled, clock.scheduler(), [this](const PasteSession&) {
                // The list of times is also the poll counter, so the entry has to be added before
                // the index is worked out.
                pollTimes.push_back(clock.now);
                // With two script entries, poll 1 reads index 0, poll 2 reads index 1, and poll 3
                // and later stay at 1. An empty script gives no usable index, which is why the
                // next condition tests for it first.
                const size_t index = std::min(pollTimes.size(), script.size()) - 1;
                std::optional<PostPasteLearningObservation> observation;
                // A script entry without a value stands for a field that cannot be read and yields
                // no observation.
                if (!script.empty() && script[index]) {
                    observation = PostPasteLearningObservation { *script[index] };
                }
                return QtFuture::makeReadyFuture(observation);
            });
        coordinator->onLearnedCorrection = [this](const MisheardReplacement& r) { learned.push_back(r); };
        coordinator->debugLogger = [this](DebugLogCategory c, const QString& m) {
            EXPECT_EQ(c, DebugLogCategory::cleanup);
            logs << m;
        };
        // Kept apart from the normal log so that a test can show that the learned words appear
        // only here.
        coordinator->sensitiveDebugLogger = [this](DebugLogCategory, const QString& m) { sensitive << m; };
    }

    // The second argument is what the field held at the moment of pasting, or no value if it was
    // not read. The application name matters only to the test of the observation provider, which
    // compares it with the active application.
    static PasteSession paste(const QString& text, std::optional<QString> fieldText)
    {
        PasteSession session;
        session.pastedText = text;
        session.frontmostAppBundleIdentifier = QStringLiteral("gedit");
        session.focusedElementText = std::move(fieldText);
        return session;
    }
};

const QString pasted = QStringLiteral("I met John Smith yesterday.");
const QString corrected = QStringLiteral("I met Jon Smith yesterday.");
const QString noCorrection
    = QStringLiteral("Post-paste learning skipped because no narrow correction could be inferred.");
const QString expired
    = QStringLiteral("Post-paste learning skipped because the polling window expired without a stable correction.");

} // namespace

TEST(PostPasteLearningCoordinator, LearnsAnEditMadeBetweenTheFirstAndSecondPollAtTheFourthPoll)
{
    // The edit is seen at time 1. The polls at 2 and 3 find the same text, which makes two seconds
    // of quiet, and the pair is learned at the fourth poll. The very first poll logs the waiting
    // message too, although the text has not changed since the paste.
    Learning l;
    l.script = { pasted, corrected };
    // The spaces and the newline around the field text must not count as an edit, since the polled
    // text comes without them.
    l.coordinator->handlePaste(Learning::paste(pasted, QStringLiteral("  ") + pasted + QStringLiteral("\n")));
    l.clock.runAll();
    EXPECT_EQ(l.pollTimes, (std::vector<double> { 0, 1, 2, 3 }));
    ASSERT_EQ(l.learned.size(), 1u);
    EXPECT_EQ(l.learned[0], (MisheardReplacement { QStringLiteral("John"), QStringLiteral("Jon") }));
    EXPECT_EQ(l.store->commonlyMisheardDraft(), QStringLiteral("John -> Jon"));
    EXPECT_EQ(l.logs,
        (QStringList { QStringLiteral("Scheduled post-paste learning polling session."),
            QStringLiteral("Post-paste learning observed text-field edits and is waiting for them to settle."),
            QStringLiteral("Post-paste learning observed text-field edits and is waiting for them to settle."),
            QStringLiteral("Post-paste learning observed 1s of text-field quiescence."),
            QStringLiteral("Post-paste learning observed 2s of text-field quiescence.") }));
    // the pair is user text: the sensitive channel only
    EXPECT_EQ(l.sensitive, QStringList { QStringLiteral("Post-paste learning learned replacement: John -> Jon") });
}

TEST(PostPasteLearningCoordinator, IgnoresAnEditMadeAfterTheThirdPoll)
{
    Learning l;
    // The text is unchanged at times 0, 1 and 2, so two seconds of quiet are reached at the third
    // poll and the session ends. The fourth entry is never read.
    l.script = { pasted, pasted, pasted, corrected };
    l.coordinator->handlePaste(Learning::paste(pasted, pasted));
    l.clock.runAll();
    EXPECT_EQ(l.pollTimes.size(), 3u);
    EXPECT_TRUE(l.learned.empty());
    EXPECT_TRUE(l.store->commonlyMisheardDraft().isEmpty());
    EXPECT_EQ(l.logs.last(), noCorrection);
    EXPECT_TRUE(l.sensitive.isEmpty());
}

TEST(PostPasteLearningCoordinator, DisabledLearningSchedulesNothingAndStopsARunningSession)
{
    Learning off(false);
    off.coordinator->handlePaste(Learning::paste(pasted, pasted));
    EXPECT_TRUE(off.clock.pending.empty());
    EXPECT_EQ(off.logs, QStringList { QStringLiteral("Post-paste learning skipped because it is disabled.") });

    Learning l;
    l.script = { pasted, corrected };
    l.coordinator->handlePaste(Learning::paste(pasted, pasted));
    // Two steps run the polls at 0 and 1, so the edit has been seen but has not settled when
    // learning is switched off. No poll may read the field after that, even if an item is still
    // waiting in the clock.
    l.clock.step();
    l.clock.step();
    l.coordinator->setLearningEnabled(false);
    l.clock.runAll();
    EXPECT_EQ(l.pollTimes.size(), 2u);
    EXPECT_TRUE(l.learned.empty());
    EXPECT_EQ(l.logs.last(), QStringLiteral("Post-paste learning skipped because it is disabled."));
}

TEST(PostPasteLearningCoordinator, ExpiresAfterSixteenPollsOfChangeOrUnreadableFields)
{
    // Every poll finds one more exclamation mark than the last, so the text never settles. The 30
    // entries outlast the 16 polls; a shorter script would repeat its last entry and look quiet.
    Learning typing;
    for (int i = 0; i < 30; ++i) {
        typing.script.push_back(pasted + QString(i, QLatin1Char('!')));
    }
    typing.coordinator->handlePaste(Learning::paste(pasted, pasted));
    typing.clock.runAll();
    EXPECT_EQ(typing.pollTimes.size(), 16u);
    EXPECT_EQ(typing.logs.last(), expired);

    Learning away;
    // Polls that read nothing use up the same allowance of 16, so a user who never returns to the
    // field does not keep the session alive.
    away.script = { std::nullopt };
    away.coordinator->handlePaste(Learning::paste(pasted, pasted));
    away.clock.runAll();
    EXPECT_EQ(away.pollTimes.size(), 16u);
    EXPECT_EQ(away.logs.count(QStringLiteral("Post-paste learning poll found no readable focused text field.")), 16);
    EXPECT_EQ(away.logs.last(), expired);
}

TEST(PostPasteLearningCoordinator, UnreadableAtPasteTakesTheFirstReadablePollAsBaseline)
{
    Learning l;
    // the field could not be read at paste time; the user had already corrected it at the first
    // readable poll, which becomes the baseline: nothing to learn
    l.script = { std::nullopt, corrected };
    // A field text of spaces only counts as unreadable, so this paste gives no baseline.
    l.coordinator->handlePaste(Learning::paste(pasted, QStringLiteral("   ")));
    l.clock.runAll();
    EXPECT_TRUE(l.learned.empty());
    EXPECT_TRUE(
        l.logs.contains(QStringLiteral("Post-paste learning captured initial text-field snapshot during polling.")));
    EXPECT_EQ(l.logs.last(), noCorrection);

    // the user returns after switching away and corrects then: still learned
    Learning back;
    // Here the paste itself supplied the baseline, so the unreadable polls only cost time. The
    // correction is seen at poll 3, and polls 4 and 5 bring the two seconds of quiet, which makes
    // 5 polls.
    back.script = { std::nullopt, std::nullopt, corrected };
    back.coordinator->handlePaste(Learning::paste(pasted, pasted));
    back.clock.runAll();
    ASSERT_EQ(back.learned.size(), 1u);
    EXPECT_EQ(back.pollTimes.size(), 5u);
}

TEST(PostPasteLearningCoordinator, AKnownPairIsStillReported)
{
    Learning l;
    // The pair is already stored. Learning it again must not add a second line to the draft, but
    // the callback and the sensitive log still report it.
    l.store->updateCommonlyMisheard(QStringLiteral("John -> Jon"));
    l.script = { corrected };
    l.coordinator->handlePaste(Learning::paste(pasted, pasted));
    l.clock.runAll();
    EXPECT_EQ(l.learned.size(), 1u);
    EXPECT_EQ(l.sensitive.size(), 1);
    EXPECT_EQ(l.store->commonlyMisheardDraft(), QStringLiteral("John -> Jon"));
}

TEST(PostPasteLearningCoordinator, InfersOnlyNarrowCorrectionsOfPastedWords)
{
    struct Case {
        const char* name;
        QString before;
        QString after;
        QString pastedText;
        std::optional<MisheardReplacement> expected;
    };
    const auto r = [](const char* w, const char* rt) {
        return std::optional(MisheardReplacement { QString::fromUtf8(w), QString::fromUtf8(rt) });
    };
    // Words shared at the start and at the end are set aside, and what is left between them is the
    // candidate: "use cube control now" and "use kubectl now" leave "cube control" and "kubectl".
    // It is rejected if either side is empty, if it grows to three words, if no word is shared
    // around it, or if only case or punctuation differs. The old words must also occur in the
    // pasted text, ignoring case, so Bob to Rob is not learned.
    const Case cases[] = {
        { "prefix kept", QStringLiteral("I met John Smith"), QStringLiteral("I met Jon Smith"),
            QStringLiteral("I met John Smith"), r("John", "Jon") },
        { "only a suffix", QStringLiteral("Jon said hi"), QStringLiteral("John said hi"), QStringLiteral("Jon said hi"),
            r("Jon", "John") },
        { "no shared word", QStringLiteral("hello"), QStringLiteral("goodbye"), QStringLiteral("hello"), std::nullopt },
        { "pure insertion", QStringLiteral("call me"), QStringLiteral("call me now"), QStringLiteral("call me"),
            std::nullopt },
        { "pure deletion", QStringLiteral("call me now"), QStringLiteral("call me"), QStringLiteral("call me now"),
            std::nullopt },
        { "three words", QStringLiteral("see you at five"), QStringLiteral("see you at 5 pm today"),
            QStringLiteral("see you at five"), std::nullopt },
        { "two words for one", QStringLiteral("use cube control now"), QStringLiteral("use kubectl now"),
            QStringLiteral("use cube control now"), r("cube control", "kubectl") },
        { "punctuation kept", QStringLiteral("Thanks John."), QStringLiteral("Thanks Jon."),
            QStringLiteral("Thanks John."), r("John.", "Jon.") },
        { "case only", QStringLiteral("ok john"), QStringLiteral("ok John"), QStringLiteral("ok john"), std::nullopt },
        { "punctuation only", QStringLiteral("hi John"), QStringLiteral("hi John!"), QStringLiteral("hi John"),
            std::nullopt },
        { "not pasted", QStringLiteral("Dear Bob, I met John"), QStringLiteral("Dear Rob, I met John"),
            QStringLiteral("I met John"), std::nullopt },
        { "pasted match ignores case", QStringLiteral("so JOHN came"), QStringLiteral("so Jon came"),
            QStringLiteral("So john came"), r("JOHN", "Jon") },
        { "empty after", QStringLiteral("x"), QStringLiteral("  "), QStringLiteral("x"), std::nullopt },
        { "spacing collapses", QStringLiteral("a  b\tc"), QStringLiteral("a d c"), QStringLiteral("b"), r("b", "d") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PostPasteLearningCoordinator::inferredReplacement(c.before, c.after, c.pastedText), c.expected);
    }
}

TEST(PostPasteLearningCoordinator, ObservationComesFromTheSameApplicationsFocusedField)
{
    auto reader = std::make_shared<FakeFocusedElementReader>();
    auto windows = std::make_shared<FakeWindowList>();
    // The same application name as in the paste session below, which is what makes the field
    // acceptable.
    windows->active = FakeWindowList::application(4242, QStringLiteral("gedit"));
    auto field = FakeAccessibleElement::make(QStringLiteral("AXTextArea"));
    field->focused = true;
    field->text = QStringLiteral("  I met Jon Smith.\n");
    reader->focused[4242] = field;
    FocusedElementLocator locator({ reader, windows, [] { return true; }, nullptr });

    const PasteSession session = Learning::paste(pasted, pasted);
    EXPECT_EQ(PostPasteLearningObservationProvider::captureObservation(session, locator),
        PostPasteLearningObservation { QStringLiteral("I met Jon Smith.") });

    // The very same field is focused, but in another application, so only the application name can
    // be the reason for the missing observation.
    windows->active = FakeWindowList::application(5151, QStringLiteral("firefox"));
    reader->focused[5151] = field;
    EXPECT_FALSE(PostPasteLearningObservationProvider::captureObservation(session, locator));

    // Back in the right application, so that the blank text alone is left as the reason for having
    // no observation.
    windows->active = FakeWindowList::application(4242, QStringLiteral("gedit"));
    field->text = QStringLiteral("   ");
    EXPECT_FALSE(PostPasteLearningObservationProvider::captureObservation(session, locator));
}
