/*
 * Tests the paster on a fake clock, so that waits of up to two seconds are checked without real
 * delay. A fixture joins the clock, a clipboard that logs restores, probes with switchable answers
 * and a timeline of events. A test calls paste(), which puts the text on the clipboard and asks
 * the probes, then runs the clock and compares the logged order of keystroke, session, restore and
 * end. The fixture's hooks capture the fixture itself, so it has to outlive the paster built from
 * it. Other tests call the static checks for paste targets, menus and terminal names directly and
 * need no clock.
 */
#include "Input/TextPaster.h"

#include "support/FakeAccessibleElement.h"
#include "support/FakePasteboard.h"
#include "support/PasteProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// The probes here answer at once: a request is decided before paste() returns.
std::optional<PasteResult> pasteNow(TextPaster& paster, const QString& text)
{
    // Stays empty if paste() returns undecided. The callback keeps a reference to this local, so
    // the helper must not be used with probes that answer after the return.
    std::optional<PasteResult> result;
    paster.paste(text, [&result](PasteResult r) { result = r; });
    return result;
}

// nullopt when nothing was attempted.
std::optional<PasteResult> retryNow(TextPaster& paster)
{
    std::optional<PasteResult> result;
    if (!paster.retryLastClipboardPaste([&result](PasteResult r) { result = r; })) {
        return std::nullopt;
    }
    // An undecided retry would also come back as nullopt and look like one that was never
    // attempted. This expectation keeps the two apart.
    EXPECT_TRUE(result.has_value()) << "a retry is decided at once";
    return result;
}

// A clock that only moves when scheduled work runs.
struct FakeScheduler {
    // In seconds. It jumps to the due time of the work being run and does not move on to the limit
    // when nothing is due there.
    double now = 0;
    int sequence = 0;
    // Sorted by due time, then by sequence number. The number keeps keys unique, so two pieces of
    // work due at the same moment are both kept and run in the order they were queued.
    std::map<std::pair<double, int>, std::function<void()>> queue;

    TextPaster::Schedule schedule()
    {
        return [this](double delay, std::function<void()> work) {
            queue.emplace(std::pair { now + delay, sequence++ }, std::move(work));
        };
    }
    void runUntil(double limit = 100)
    {
        // The front is looked up again on each pass because work may queue more work. A paste that
        // polls is thus followed to its end, as long as the next step is due within the limit;
        // later entries stay queued for another call.
        while (!queue.empty() && queue.begin()->first.first <= limit) {
            // The node leaves the map before its work runs, so the work is free to add entries,
            // and it is not found again on the next pass.
            auto node = queue.extract(queue.begin());
            now = node.key().first;
            node.mapped()();
        }
    }
};

// Records what happened when, in milliseconds of the fake clock.
struct Timeline {
    FakeScheduler* clock = nullptr;
    QStringList events;
    // Rounding to whole milliseconds hides the floating-point error of added delays: 0.05 + 0.1
    // seconds is logged as 150 and can be compared as text.
    void add(const QString& event) { events << QStringLiteral("%1@%2").arg(event).arg(std::lround(clock->now * 1000)); }
};

class TimedPasteboard : public FakePasteboard {
public:
    Timeline* timeline = nullptr;
    void writeItems(const QList<Item>& items) override
    {
        // The base class stores the items first, so the clipboard already holds them when the
        // event is logged. Placing the dictated text logs no event, which is why the expected
        // timelines show "restore" only near the end.
        FakePasteboard::writeItems(items);
        timeline->add(QStringLiteral("restore"));
    }
};

struct Fixture {
    // Declared before the timeline, which takes the clock's address in its initializer.
    FakeScheduler clock;
    Timeline timeline { &clock, {} };
    std::shared_ptr<TimedPasteboard> pasteboard = std::make_shared<TimedPasteboard>();
    bool focusProbe = true;
    bool menuProbe = false;
    int menuProbeCalls = 0;
    bool canPrepare = true;
    std::optional<PasteTargetApplication> frontmost
        = PasteTargetApplication { QStringLiteral("gedit"), QStringLiteral("Text Editor") };
    bool sessionAvailable = true;
    // Fake clock time at which the chord keys are released.
    double keysReleasedAt = 0;
    // Delay after the keystroke at which the target reads the clipboard; nullopt: never.
    std::optional<double> readDelay = 0.0;
    QList<PasteSession> sessions;

    Fixture()
    {
        pasteboard->timeline = &timeline;
        // Assigned directly and not through writeItems(), so that the starting contents leave no
        // "restore" event in the timeline.
        pasteboard->contents = { PasteboardService::Item { { QStringLiteral("text/plain"), QByteArray("earlier") } } };
    }

    TextPaster::Options options()
    {
        // The hooks below read the fixture's fields when they are called, not now. A test may
        // therefore change an answer, such as the frontmost application, after the paster has been
        // made.
        TextPaster::Options options;
        options.pasteboard = pasteboard;
        options.canPasteIntoFocusedElement = pasteprobes::answering([this] {
            timeline.add(QStringLiteral("probe1"));
            return focusProbe;
        });
        options.frontmostAppHasPasteMenuItem = pasteprobes::answering([this] {
            ++menuProbeCalls;
            timeline.add(QStringLiteral("probe2"));
            return menuProbe;
        });
        // Works in two steps: preparing tells whether a keystroke can be made at all, and an empty
        // function means no. Only calling the returned function counts as the keystroke.
        options.prepareCommandV = [this]() -> std::function<void()> {
            if (!canPrepare) {
                return {};
            }
            return [this] {
                timeline.add(QStringLiteral("commandV"));
                // Plays the target application. A keystroke at 0.05 with a delay of 0.51 raises
                // the read count at 0.56, and with a delay of 0 the read is queued behind the
                // keystroke at the same moment. Without a delay the count never rises, and the
                // paster has to fall back on its time bound.
                if (readDelay) {
                    clock.queue.emplace(
                        std::pair { clock.now + *readDelay, clock.sequence++ }, [this] { ++pasteboard->servedReads; });
                }
            };
        };
        options.pasteSessionProvider
            = pasteprobes::sessions([this](const QString& text, const QDateTime& at) -> std::optional<PasteSession> {
                  timeline.add(QStringLiteral("session"));
                  if (!sessionAvailable) {
                      return std::nullopt;
                  }
                  PasteSession session;
                  session.pastedText = text;
                  session.pastedAt = at;
                  return session;
              });
        options.frontmostApplicationProvider = [this] { return frontmost; };
        options.schedule = clock.schedule();
        // With the default release time of 0 this is false from the start, so tests that don't set
        // it see no wait for the keys.
        options.chordKeysHeld = [this] { return clock.now < keysReleasedAt; };
        return options;
    }

    std::unique_ptr<TextPaster> makePaster()
    {
        // Tests that need other options build the paster themselves from options(). They then get
        // none of the hooks set below, so "start", "end" and "onPaste" are missing from their
        // timelines.
        auto paster = std::make_unique<TextPaster>(options());
        paster->onPasteStart = [this] { timeline.add(QStringLiteral("start")); };
        paster->onPasteEnd = [this] { timeline.add(QStringLiteral("end")); };
        paster->onPaste = [this](const PasteSession& session) {
            sessions << session;
            timeline.add(QStringLiteral("onPaste"));
        };
        return paster;
    }
};

struct TimingCase {
    const char* name;
    double keysReleasedAt;
    std::optional<double> readDelay;
    QStringList expected;
};

} // namespace

TEST(TextPaster, OrdersKeystrokeSessionRestoreAndEndByTheClock)
{
    // Times are worked out from the keystroke. In the second case it comes at 50 ms and the read
    // at 560 ms, so the restore follows at 590 ms. With no read the bound of two seconds ends the
    // wait at 50 + 2000 = 2050 ms. Keys that stay down hold the keystroke back by one second at
    // most, to 1050 ms; the release time of 1000 seconds lies beyond the clock's run limit of 100.
    const TimingCase cases[] = {
        { "target reads at once: Ctrl+V at 50 ms, session and restore 100 ms later", 0, 0.0,
            { "start@0", "probe1@0", "commandV@50", "session@150", "onPaste@150", "restore@150", "end@150" } },
        { "target reads late: restore one poll after the read was seen", 0, 0.51,
            { "start@0", "probe1@0", "commandV@50", "session@590", "onPaste@590", "restore@590", "end@590" } },
        { "target never reads: restore when the bound has passed", 0, std::nullopt,
            { "start@0", "probe1@0", "commandV@50", "session@2050", "onPaste@2050", "restore@2050", "end@2050" } },
        { "chord keys held until 300 ms: Ctrl+V only after their release", 0.3, 0.0,
            { "start@0", "probe1@0", "commandV@310", "session@410", "onPaste@410", "restore@410", "end@410" } },
        { "chord keys never released: Ctrl+V when the wait bound has passed", 1000, 0.0,
            { "start@0", "probe1@0", "commandV@1050", "session@1150", "onPaste@1150", "restore@1150", "end@1150" } },
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.keysReleasedAt = c.keysReleasedAt;
        f.readDelay = c.readDelay;
        auto paster = f.makePaster();
        // The result is given before the clock has run, so "pasted" means that the keystroke is
        // scheduled, not that the target has received it.
        EXPECT_EQ(pasteNow(*paster, QStringLiteral("hello")), PasteResult::pasted);
        EXPECT_EQ(f.pasteboard->string(), QStringLiteral("hello"));
        f.clock.runUntil();
        EXPECT_EQ(f.timeline.events, c.expected);
        EXPECT_EQ(f.menuProbeCalls, 0);
        EXPECT_EQ(f.pasteboard->string(), QStringLiteral("earlier"));
        // Has to stop the test on a mismatch, since first() on an empty list is not allowed.
        ASSERT_EQ(f.sessions.size(), 1);
        EXPECT_EQ(f.sessions.first().pastedText, QStringLiteral("hello"));
    }
}

TEST(TextPaster, FallsBackToTheClipboardWhenNoProbeSaysYes)
{
    Fixture f;
    f.focusProbe = false;
    auto paster = f.makePaster();
    EXPECT_EQ(pasteNow(*paster, QStringLiteral("dictated")), PasteResult::copiedToClipboard);
    EXPECT_EQ(f.timeline.events, QStringList({ "start@0", "probe1@0", "probe2@0", "end@0" }));
    // No work is left that could restore the clipboard later. The dictated text has to stay there,
    // because the user is now expected to paste it by hand.
    EXPECT_TRUE(f.clock.queue.empty());
    ASSERT_EQ(f.pasteboard->contents.size(), 1);
    EXPECT_EQ(f.pasteboard->contents.first(),
        (PasteboardService::Item { { QStringLiteral("text/plain"), QByteArray("dictated") } }));
    // The target is remembered even though no keystroke was sent. The retry test further down
    // depends on this.
    EXPECT_EQ(paster->lastPasteTargetApplication->bundleIdentifier, QStringLiteral("gedit"));
}

TEST(TextPaster, DecidesByTheProbesInOrderAndTheAllowListAskedFirst)
{
    struct Case {
        const char* name;
        bool focus;
        bool menu;
        bool allowed;
        bool canPrepare;
        PasteResult result;
        QStringList asked;
    };
    // The last column lists who is asked. Either a yes from the menu probe or an allowed
    // application is enough after the focus probe says no, while a focus yes spares the menu
    // probe. In the last case the target would accept the text, but without a keystroke the result
    // is still a copy.
    const Case cases[] = {
        { "menu probe says yes", false, true, false, true, PasteResult::pasted, { "allowed", "probe1", "probe2" } },
        { "allowed application", false, false, true, true, PasteResult::pasted, { "allowed", "probe1", "probe2" } },
        { "focus probe stops the asking", true, true, false, true, PasteResult::pasted, { "allowed", "probe1" } },
        { "keystroke cannot be made", true, false, false, false, PasteResult::copiedToClipboard,
            { "allowed", "probe1" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.focusProbe = c.focus;
        f.menuProbe = c.menu;
        f.canPrepare = c.canPrepare;
        auto paster = f.makePaster();
        QStringList asked;
        paster->configureAlwaysAllowedApplications([&](const QString& bundle) {
            asked << QStringLiteral("allowed");
            return c.allowed && bundle == QLatin1String("gedit");
        });
        // Removes the hook that logs "start", which is not a question and would upset the
        // comparison below.
        paster->onPasteStart = nullptr;
        f.timeline.events.clear();
        EXPECT_EQ(pasteNow(*paster, QStringLiteral("x")), c.result);
        for (const QString& event : std::as_const(f.timeline.events)) {
            // Entries look like "probe1@0"; only the part before the "@" is compared here. The
            // clock is not run in this test, so no keystroke or restore can be among them.
            asked << event.section(QLatin1Char('@'), 0, 0);
        }
        // Only the clipboard fallback ends at once, while a paste would end when the clock runs.
        // Dropping the event lets one kind of expectation serve both.
        asked.removeAll(QStringLiteral("end"));
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(TextPaster, RestoresEveryItemAndTypeAndKeepsTheTextWhenTheClipboardWasEmpty)
{
    {
        Fixture f;
        // Two items with two types each, one of them binary and one of a custom type. Restoring
        // only the first item, or only plain text, would fail the comparison.
        const QList<PasteboardService::Item> earlier {
            { { QStringLiteral("text/plain"), QByteArray("one") },
                { QStringLiteral("text/html"), QByteArray("<b>one</b>") } },
            { { QStringLiteral("image/png"), QByteArray("\x89PNG", 4) },
                { QStringLiteral("application/x-custom"), QByteArray("c") } },
        };
        f.pasteboard->contents = earlier;
        auto paster = f.makePaster();
        pasteNow(*paster, QStringLiteral("new"));
        f.clock.runUntil();
        EXPECT_EQ(f.pasteboard->contents, earlier);
    }
    {
        Fixture f;
        // With nothing to put back, the restore step is skipped and the pasted text stays, rather
        // than the clipboard being emptied. The paste still has to report its end.
        f.pasteboard->contents.clear();
        auto paster = f.makePaster();
        EXPECT_EQ(pasteNow(*paster, QStringLiteral("new")), PasteResult::pasted);
        f.clock.runUntil();
        EXPECT_EQ(f.pasteboard->string(), QStringLiteral("new"));
        EXPECT_FALSE(f.pasteboard->log.contains(QStringLiteral("writeItems")));
        EXPECT_TRUE(f.timeline.events.last().startsWith(QStringLiteral("end@")));
    }
}

TEST(TextPaster, SessionProviderWithoutSessionStillRestoresAndEnds)
{
    Fixture f;
    // The provider is still asked and answers with nothing. Only onPaste drops out; restore and
    // end keep their place at 150 ms, so a missing session can't leave the dictated text on the
    // clipboard.
    f.sessionAvailable = false;
    auto paster = f.makePaster();
    pasteNow(*paster, QStringLiteral("new"));
    f.clock.runUntil();
    EXPECT_TRUE(f.sessions.isEmpty());
    EXPECT_EQ(f.timeline.events,
        QStringList({ "start@0", "probe1@0", "commandV@50", "session@150", "restore@150", "end@150" }));
}

TEST(TextPaster, ReleasedPasterStillPostsTheKeystrokeButNothingFollows)
{
    {
        Fixture f;
        auto paster = f.makePaster();
        pasteNow(*paster, QStringLiteral("new"));
        // The scheduled work lives in the fake clock and outlasts the paster, so it must not touch
        // the destroyed object. The keystroke still goes out because the caller was already told
        // "pasted". The clipboard then keeps the new text, as nobody is left to restore it.
        paster.reset();
        f.clock.runUntil();
        EXPECT_EQ(f.timeline.events, QStringList({ "start@0", "probe1@0", "commandV@50" }));
        EXPECT_EQ(f.pasteboard->string(), QStringLiteral("new"));
    }
    {
        Fixture f;
        auto paster = f.makePaster();
        pasteNow(*paster, QStringLiteral("new"));
        // Stops between the keystroke at 50 ms and the session at 150 ms, so that the paster goes
        // away while it waits for the read.
        f.clock.runUntil(0.06);
        paster.reset();
        f.clock.runUntil();
        EXPECT_EQ(f.timeline.events, QStringList({ "start@0", "probe1@0", "commandV@50" }));
    }
}

TEST(TextPaster, ProbesThatAnswerLaterDecideThePasteWhenTheyAnswer)
{
    // the probes hold their answers, as the accessibility thread does
    Fixture f;
    TextPaster::Options options = f.options();
    // Holders for the callbacks, declared before the paster because the option lambdas refer to
    // them. An empty holder shows that the question has not been asked yet, and calling a filled
    // one plays the late answer.
    std::function<void(bool)> focusAnswer;
    std::function<void(bool)> menuAnswer;
    std::function<void(std::optional<PasteSession>)> sessionAnswer;
    options.canPasteIntoFocusedElement = [&](std::function<void(bool)> answer) { focusAnswer = std::move(answer); };
    options.frontmostAppHasPasteMenuItem = [&](std::function<void(bool)> answer) { menuAnswer = std::move(answer); };
    options.pasteSessionProvider
        = [&](const QString&, const QDateTime&, std::function<void(std::optional<PasteSession>)> answer) {
              sessionAnswer = std::move(answer);
          };
    TextPaster paster(options);
    int ends = 0;
    paster.onPasteEnd = [&] { ++ends; };
    std::optional<PasteResult> result;
    paster.paste(QStringLiteral("later"), [&](PasteResult r) { result = r; });
    EXPECT_EQ(f.pasteboard->string(), QStringLiteral("later")) << "the text is on the clipboard at once";
    EXPECT_FALSE(result) << "not decided before the focus probe answers";
    EXPECT_TRUE(f.clock.queue.empty()) << "no keystroke scheduled yet";
    ASSERT_TRUE(focusAnswer);
    EXPECT_FALSE(menuAnswer) << "the menu is asked only after a no";

    focusAnswer(false);
    EXPECT_FALSE(result);
    ASSERT_TRUE(menuAnswer);
    menuAnswer(true);
    EXPECT_EQ(result, PasteResult::pasted);
    // Runs far past the two-second read bound, so what still holds back the end is the unanswered
    // session request and not the clock.
    f.clock.runUntil();
    EXPECT_EQ(ends, 0) << "the clipboard waits for the session report";
    EXPECT_EQ(f.pasteboard->string(), QStringLiteral("later"));
    ASSERT_TRUE(sessionAnswer);
    // Even an answer without a session releases the clipboard. Restore and end happen inside this
    // call, with no further run of the clock.
    sessionAnswer(std::nullopt);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(f.pasteboard->string(), QStringLiteral("earlier")) << "restored once the report came";
}

TEST(TextPaster, AnAnswerAfterThePasterIsGoneDoesNothing)
{
    Fixture f;
    TextPaster::Options options = f.options();
    std::function<void(bool)> focusAnswer;
    options.canPasteIntoFocusedElement = [&](std::function<void(bool)> answer) { focusAnswer = std::move(answer); };
    auto paster = std::make_unique<TextPaster>(options);
    bool decided = false;
    paster->paste(QStringLiteral("gone"), [&](PasteResult) { decided = true; });
    paster.reset();
    ASSERT_TRUE(focusAnswer);
    // The held callback outlives the paster. Even a yes must then neither report a result nor
    // schedule a keystroke.
    focusAnswer(true);
    EXPECT_FALSE(decided);
    EXPECT_TRUE(f.clock.queue.empty());
}

TEST(TextPaster, RetryPastesTheDictatedTextIntoTheAllowedLastTarget)
{
    Fixture f;
    f.focusProbe = false;
    auto paster = f.makePaster();
    bool allowed = false;
    paster->configureAlwaysAllowedApplications(
        [&](const QString& bundle) { return allowed && bundle == QLatin1String("gedit"); });
    ASSERT_EQ(pasteNow(*paster, QStringLiteral("dictated")), PasteResult::copiedToClipboard);

    // A retry needs two things at once: the remembered target is allowed, and it is frontmost
    // again. The checks below fail one condition at a time. The refused retry with Firefox in
    // front must not replace the remembered target, or the later one with gedit would fail.
    EXPECT_EQ(retryNow(*paster), std::nullopt) << "not allowed yet";
    f.frontmost = PasteTargetApplication { QStringLiteral("firefox"), QStringLiteral("Firefox") };
    allowed = true;
    EXPECT_EQ(retryNow(*paster), std::nullopt) << "another application is frontmost";
    f.frontmost = PasteTargetApplication { QStringLiteral("gedit"), QStringLiteral("Text Editor") };
    // The user copied something else meanwhile: the retry still pastes what was dictated.
    f.pasteboard->setString(QStringLiteral("copied later"));
    EXPECT_EQ(retryNow(*paster), PasteResult::pasted);
    EXPECT_EQ(f.pasteboard->string(), QStringLiteral("dictated"));
    f.clock.runUntil();
    ASSERT_EQ(f.sessions.size(), 1);
    EXPECT_EQ(f.sessions.first().pastedText, QStringLiteral("dictated"));
    // What comes back is the clipboard as it was just before the retry, not the "earlier" contents
    // from before the first paste.
    EXPECT_EQ(f.pasteboard->string(), QStringLiteral("copied later"));
}

TEST(TextPaster, WithoutAFrontmostApplicationThereIsNoTargetAndNoRetry)
{
    Fixture f;
    f.focusProbe = false;
    f.frontmost = std::nullopt;
    auto paster = f.makePaster();
    // Allows any application, yet the result is still a copy: without a frontmost application
    // there is no name to put to the list.
    paster->configureAlwaysAllowedApplications([](const QString&) { return true; });
    EXPECT_EQ(pasteNow(*paster, QStringLiteral("x")), PasteResult::copiedToClipboard);
    EXPECT_FALSE(paster->lastPasteTargetApplication.has_value());
    EXPECT_EQ(retryNow(*paster), std::nullopt);
}

TEST(TextPaster, HeuristicJudgesAttributesWithAndWithoutFocusContext)
{
    using A = TextPaster::PasteTargetAttributes;
    struct Case {
        const char* name;
        A attributes;
        bool focusContext;
        bool expected;
    };
    // The values are role, enabled, editable, focused, has a selected text range, and value
    // settable. A false "enabled" outweighs all the rest, while an unknown one does not exclude
    // the element. Without focus context both the range and the settable value are needed; with
    // it, being editable or having a text role is enough.
    const Case cases[] = {
        { "disabled never", { QStringLiteral("AXTextField"), false, true, true, true, true }, true, false },
        { "enabled unknown can",
            { QStringLiteral("AXTextField"), std::nullopt, std::nullopt, std::nullopt, false, false }, true, true },
        { "no focus: range and settable", { std::nullopt, true, std::nullopt, std::nullopt, true, true }, false, true },
        { "no focus: settable alone is not enough", { std::nullopt, true, true, std::nullopt, false, true }, false,
            false },
        { "focus: editable", { QStringLiteral("AXGroup"), true, true, std::nullopt, false, false }, true, true },
        { "focus: text area role", { QStringLiteral("AXTextArea"), true, false, std::nullopt, false, false }, true,
            true },
        { "focus: combo box role", { QStringLiteral("AXComboBox"), true, false, std::nullopt, false, false }, true,
            true },
        { "focus: a button", { QStringLiteral("AXButton"), true, false, std::nullopt, true, false }, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextPaster::isLikelyPasteTarget(c.attributes, c.focusContext), c.expected);
    }
}

TEST(TextPaster, SnapshotSearchStopsAtTheDepthAndVisitsFocusedChildrenFirst)
{
    // Puts a leaf that counts even without focus context the given number of levels below the
    // root. The groups above it don't count themselves, so only reaching the leaf gives a yes: at
    // level 12 it is still within the limit, at 13 it is not.
    const auto chain = [](int depth) {
        AccessibilitySnapshot leaf;
        leaf.isEnabled = true;
        leaf.hasSelectedTextRange = true;
        leaf.valueIsSettable = true;
        AccessibilitySnapshot node = leaf;
        for (int i = 0; i < depth; ++i) {
            AccessibilitySnapshot parent;
            parent.role = QStringLiteral("AXGroup");
            parent.children = { node };
            node = parent;
        }
        return node;
    };
    EXPECT_TRUE(TextPaster::containsLikelyPasteTarget(chain(12), 12));
    EXPECT_FALSE(TextPaster::containsLikelyPasteTarget(chain(13), 12));

    // Focus context comes from a focused ancestor: an editable child of a focused group counts.
    AccessibilitySnapshot group;
    group.isFocused = true;
    AccessibilitySnapshot editable;
    editable.isEditable = true;
    group.children = { editable };
    EXPECT_TRUE(TextPaster::containsLikelyPasteTarget(group, 12));
    // An unknown focus state gives no focus context. Being editable is then not enough for the
    // child, so the same tree turns into a no.
    group.isFocused = std::nullopt;
    EXPECT_FALSE(TextPaster::containsLikelyPasteTarget(group, 12));

    // Visit order: focused children before their earlier unfocused siblings.
    struct Node {
        QString name;
        bool focused = false;
        QList<Node> children;
    };
    const Node root { QStringLiteral("root"), false,
        { Node { QStringLiteral("a"), false, {} }, Node { QStringLiteral("b"), true, {} },
            Node { QStringLiteral("c"), false, {} } } };
    QStringList descended;
    EXPECT_FALSE(TextPaster::containsLikelyPasteTarget(
        root, 12, false,
        [](const Node& node) {
            // No node here has a role, a range or a settable value, and focus alone is not enough.
            // The search therefore never stops early and shows its whole visiting order.
            return TextPaster::PasteTargetAttributes { std::nullopt, true, std::nullopt, node.focused, false, false };
        },
        [&](const Node& node) {
            descended << node.name;
            return node.children;
        }));
    EXPECT_EQ(descended, QStringList({ "root", "b", "a", "c" }));
}

TEST(TextPaster, MenuProbeFindsTheFirstPasteItemThreeLevelsDown)
{
    const auto menuBarWith = [](QList<std::shared_ptr<FakeAccessibleElement>> items) {
        auto bar = FakeAccessibleElement::make(QStringLiteral("AXMenuBar"));
        // add() hands back the child, so each call goes one level deeper: bar, title, menu, and
        // then the items.
        auto title = bar->add(FakeAccessibleElement::make(QStringLiteral("AXMenuBarItem")));
        auto menu = title->add(FakeAccessibleElement::make(QStringLiteral("AXMenu")));
        for (auto& item : items) {
            menu->add(item);
        }
        return bar;
    };
    const auto item = [](std::optional<QString> character, std::optional<int> modifiers, std::optional<bool> enabled) {
        auto element = FakeAccessibleElement::make(QStringLiteral("AXMenuItem"));
        element->commandCharacter = std::move(character);
        element->commandModifiers = modifiers;
        element->enabled = enabled;
        return element;
    };
    struct Case {
        const char* name;
        QList<std::shared_ptr<FakeAccessibleElement>> items;
        bool expected;
    };
    // An unreadable modifier or enabled state counts in favour of the item, but a known extra
    // modifier does not. The search ends at the first matching shortcut, so an enabled duplicate
    // after a disabled one changes nothing.
    const Case cases[] = {
        { "upper-case V alone", { item(QStringLiteral("V"), 0, true) }, true },
        { "lower-case v, modifiers unreadable", { item(QStringLiteral("v"), std::nullopt, std::nullopt) }, true },
        { "Shift+V does not count", { item(QStringLiteral("v"), 1, true) }, false },
        { "first match disabled decides", { item(QStringLiteral("v"), 0, false), item(QStringLiteral("v"), 0, true) },
            false },
        { "other shortcuts only", { item(QStringLiteral("c"), 0, true), item(std::nullopt, 0, true) }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextPaster::menuBarHasEnabledPasteItem(menuBarWith(c.items)), c.expected);
    }
    EXPECT_FALSE(TextPaster::menuBarHasEnabledPasteItem(nullptr));
}

TEST(TextPaster, TerminalsAreToldByTheirWindowClass)
{
    for (const char* terminal :
        { "XTerm", "konsole", "Gnome-terminal", "kitty", "Alacritty", "org.wezfurlong.wezterm" }) {
        EXPECT_TRUE(TextPaster::isTerminalApplication(QString::fromLatin1(terminal))) << terminal;
    }
    for (const char* other : { "firefox", "Gedit", "code", "vs_paste_target_window" }) {
        EXPECT_FALSE(TextPaster::isTerminalApplication(QString::fromLatin1(other))) << other;
    }
}

TEST(TextPaster, TerminalsArePasteTargetsWithoutAccessibilityAndXTermsGetThePrimarySelection)
{
    struct Case {
        const char* windowClass;
        bool primary;
        // when the target reads its selection after the keystroke; nullopt: never
        std::optional<double> readDelay;
        double restoredAt;
    };
    // The second column tells whether the terminal reads the primary selection. XTerm gets its
    // keystroke at 0.05 and reads at 0.26, so the restore comes at 0.29. With no read it comes at
    // 0.05 + 2 = 2.05, whichever selection is used.
    const Case cases[] = {
        { "XTerm", true, 0.21, 0.29 },
        { "URxvt", true, std::nullopt, 2.05 },
        { "Xfce4-terminal", false, 0.0, 0.15 },
        { "Lxterminal", false, std::nullopt, 2.05 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowClass);
        Fixture f;
        f.focusProbe = false; // a terminal exposes no accessible text field
        f.frontmost = PasteTargetApplication { QString::fromLatin1(c.windowClass), QString::fromLatin1(c.windowClass) };
        auto primary = std::make_shared<FakePasteboard>();
        primary->contents
            = { PasteboardService::Item { { QStringLiteral("text/plain"), QByteArray("selected earlier") } } };
        TextPaster::Options options = f.options();
        options.primarySelection = primary;
        QStringList atKeystroke;
        // Replaces the fixture's keystroke to note what both selections hold at that moment, and
        // to count the read on the one this terminal uses.
        options.prepareCommandV = [&]() -> std::function<void()> {
            return [&] {
                atKeystroke << f.pasteboard->string().value_or(QString()) << primary->string().value_or(QString());
                if (c.readDelay) {
                    f.clock.queue.emplace(std::pair { f.clock.now + *c.readDelay, f.clock.sequence++ },
                        [&] { ++(c.primary ? primary->servedReads : f.pasteboard->servedReads); });
                }
            };
        };
        // A time the clock can't show, so a paste that never ends fails the comparison below.
        double restoredAt = -1;
        TextPaster paster(options);
        paster.onPasteEnd = [&] { restoredAt = f.clock.now; };
        EXPECT_EQ(pasteNow(paster, QStringLiteral("hello")), PasteResult::pasted);
        f.clock.runUntil();
        EXPECT_EQ(f.menuProbeCalls, 0);
        // both selections the terminal may read hold the text at the keystroke ...
        EXPECT_EQ(atKeystroke,
            (QStringList {
                QStringLiteral("hello"), c.primary ? QStringLiteral("hello") : QStringLiteral("selected earlier") }));
        // ... and their earlier contents once it has read them, or once the bound has passed
        EXPECT_NEAR(restoredAt, c.restoredAt, 1e-6);
        EXPECT_EQ(f.pasteboard->string(), QStringLiteral("earlier"));
        // For terminals that use the primary selection this shows that it is restored too; for the
        // others it was never changed.
        EXPECT_EQ(primary->string(), QStringLiteral("selected earlier"));
    }
}
