/*
 * Checks how recorded usage becomes a report: the ranked text block sent to a language model, the
 * values shown for each time window, and the request that turns the block into a note. The text
 * tests call static functions, mostly with hand-made snapshots, while the others record events in
 * a store and read the view model's presentation. A request goes from generate() to a fake
 * service, waits there until the test answers it, and reaches the view model through the event
 * loop. The last test puts a real local model in place of the fake.
 */
#include "UsageStats/UsageReportViewModel.h"

#include "Cleanup/LlamaLanguageModel.h"
#include "UsageStats/TextCleanupManagerReportService.h"

#include "Cleanup/CleanupTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeUsageReportModelService.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Event = UsageStatsStore::Event;
using Window = UsageStatsStore::Window;
using Snapshot = UsageStatsStore::Snapshot;
using Bar = UsageReportViewModel::Bar;
using Row = UsageReportViewModel::Row;

// The store and the view model both get this as their clock, and events are placed relative to it,
// so window limits do not move with the day the tests run.
const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// A snapshot with these windowed counts (event order) and totals.
Snapshot snapshotOf(Window window, std::array<qint64, 5> windowed, qint64 totalLifetime)
{
    Snapshot snapshot;
    snapshot.window = window;
    // Taken as given and not summed from the rows, so a test can choose a lifetime total that no
    // other number in the block could be mistaken for.
    snapshot.totalLifetime = totalLifetime;
    for (int i = 0; i < 5; ++i) {
        // Outside the lifetime window a row's lifetime count is one higher than its windowed
        // count, for example 13 against 12. If the block printed the wrong one of the two, the
        // expected text would no longer match. In the lifetime window both are equal by
        // definition.
        snapshot.rows.append({ Event(i), window == Window::lifetime ? windowed[i] : windowed[i] + 1, windowed[i] });
        snapshot.totalWindowed += windowed[i];
    }
    return snapshot;
}

// A store over in-memory defaults and a view model over it, both at the fixed `now`.
struct ReportRig {
    // Declaration order matters here: the store is built on the defaults, and the view model on
    // the store and the service. Members are destroyed in reverse, so the view model goes before
    // the objects it was given.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    UsageStatsStore store { defaults, [] { return now; } };
    FakeUsageReportModelService service;
    std::unique_ptr<UsageReportViewModel> model
        = std::make_unique<UsageReportViewModel>(store, service, [] { return now; });
    // Counts the changed signals. The connection is made in the constructor's body, so anything
    // emitted while the view model was being built is not included.
    int changes = 0;

    explicit ReportRig(LocalCleanupModelKind kind = LocalCleanupModelKind::qwen35_2b_q4_k_m)
        : service(kind)
    {
        QObject::connect(model.get(), &UsageReportViewModel::changed, [this] { ++changes; });
    }
    void record(Event event, qint64 count, double daysAgo)
    {
        // Days are turned into seconds, so fractions work too: 1 day ago is now minus 86400 s, and
        // 0 is exactly now.
        store.record(event, count, now.addSecs(qint64(-daysAgo * 86400)));
    }
    // Answers the waiting request and lets the answer reach the view model.
    void answer(TextCleaningManaging::CleanResult result)
    {
        // A failed assertion leaves only this helper, not the test that called it; the test goes
        // on with the failure recorded.
        ASSERT_TRUE(service.answer(std::move(result)));
        // The answer arrives through the event loop, so the presentation must not be read before
        // isGenerating() has turned false.
        ASSERT_TRUE(spinUntil([&] { return !model->isGenerating(); }));
    }
};

QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

} // namespace

TEST(UsageReportViewModel, TheBlockOfTheWorkedExample)
{
    // The windowed counts add up to 18. The last two features tie at 3 and keep their event order,
    // and the two features with no use move from the ranking to the ZERO line.
    const QString block = UsageReportViewModel::usageStatsBlock(snapshotOf(Window::thirtyDays, { 12, 0, 0, 3, 3 }, 40));
    EXPECT_EQ(block,
        QStringLiteral("WINDOW PHRASE: over the last 30 days\n"
                       "Total uses in this window: 18\n"
                       "Total uses lifetime: 40\n"
                       "\n"
                       "TOP feature: Voice-to-text dictation (12 uses in this window)\n"
                       "OTHER features used (ranked high → low):\n"
                       "- People-index pages generated: 3 uses\n"
                       "- Cross-meeting Q&A questions: 3 uses\n"
                       "ZERO uses in this window (do not claim these are used): Native meeting recording, Granola "
                       "transcript import"));
    // Checks the arrow by its code point. The literal above and the tested text could both be
    // misread in the same way by a wrong source encoding and would still compare equal.
    EXPECT_TRUE(block.contains(QChar(0x2192)));
}

// Compares the block line by line, so a section that should be left out is noticed as well: there
// is no OTHER part when a single feature was used, and no ZERO line when all five were.
TEST(UsageReportViewModel, TheBlockRanksAndNamesTheFeatures)
{
    struct Case {
        const char* name;
        Window window;
        std::array<qint64, 5> windowed;
        qint64 lifetime;
        QStringList expectedLines;
    };
    // With every count at zero all five names are listed, in event order, since there is nothing
    // to rank them by.
    const QString zeroAll = QStringLiteral("ZERO uses in this window (do not claim these are used): Voice-to-text "
                                           "dictation, Native meeting recording, Granola transcript import, "
                                           "People-index pages generated, Cross-meeting Q&A questions");
    const Case cases[] = {
        { "every count zero", Window::sevenDays, { 0, 0, 0, 0, 0 }, 9,
            { "WINDOW PHRASE: over the last 7 days", "Total uses in this window: 0", "Total uses lifetime: 9", "",
                "TOP feature: none — every counter is zero in this window", zeroAll } },
        { "one used feature", Window::sevenDays, { 0, 0, 5, 0, 0 }, 5,
            { "WINDOW PHRASE: over the last 7 days", "Total uses in this window: 5", "Total uses lifetime: 5", "",
                "TOP feature: Granola transcript import (5 uses in this window)",
                "ZERO uses in this window (do not claim these are used): Voice-to-text dictation, Native meeting "
                "recording, "
                "People-index pages generated, Cross-meeting Q&A questions" } },
        { "every feature used, equal counts in event order", Window::thirtyDays, { 2, 7, 2, 2, 2 }, 1500,
            { "WINDOW PHRASE: over the last 30 days", "Total uses in this window: 15", "Total uses lifetime: 1500", "",
                "TOP feature: Native meeting recording (7 uses in this window)",
                "OTHER features used (ranked high → low):", "- Voice-to-text dictation: 2 uses",
                "- Granola transcript import: 2 uses", "- People-index pages generated: 2 uses",
                "- Cross-meeting Q&A questions: 2 uses" } },
        { "lifetime window, top used once", Window::lifetime, { 0, 0, 0, 0, 1 }, 1,
            { "WINDOW PHRASE: over all time", "Total uses in this window: 1", "Total uses lifetime: 1", "",
                "TOP feature: Cross-meeting Q&A questions (1 uses in this window)",
                "ZERO uses in this window (do not claim these are used): Voice-to-text dictation, Native meeting "
                "recording, "
                "Granola transcript import, People-index pages generated" } },
        { "a higher count later in event order comes first", Window::sevenDays, { 1, 0, 0, 4, 0 }, 5,
            { "WINDOW PHRASE: over the last 7 days", "Total uses in this window: 5", "Total uses lifetime: 5", "",
                "TOP feature: People-index pages generated (4 uses in this window)",
                "OTHER features used (ranked high → low):", "- Voice-to-text dictation: 1 uses",
                "ZERO uses in this window (do not claim these are used): Native meeting recording, Granola transcript "
                "import, "
                "Cross-meeting Q&A questions" } },
    };
    // Two rows carry the ranking rule: { 2, 7, 2, 2, 2 } puts the 7 on top and leaves the ties in
    // event order, and { 1, 0, 0, 4, 0 } puts the later feature first. The wording has no
    // singular, so a count of one reads "1 uses".
    for (const auto& testCase : cases) {
        const QString block
            = UsageReportViewModel::usageStatsBlock(snapshotOf(testCase.window, testCase.windowed, testCase.lifetime));
        EXPECT_EQ(lines(block), testCase.expectedLines) << testCase.name;
        EXPECT_FALSE(block.endsWith(QLatin1Char('\n'))) << testCase.name;
    }
}

TEST(UsageReportViewModel, TheLifetimeBlockOfARealSnapshotHasEqualTotals)
{
    ReportRig rig;
    rig.record(Event::dictation, 2, 1);
    // Forty days old, so it lies outside both limited windows but still counts here: 2 + 1 gives 3
    // for both totals.
    rig.record(Event::peoplePage, 1, 40);
    const QStringList block = lines(UsageReportViewModel::usageStatsBlock(rig.store.snapshot(Window::lifetime, now)));
    EXPECT_EQ(block.mid(0, 3),
        (QStringList { "WINDOW PHRASE: over all time", "Total uses in this window: 3", "Total uses lifetime: 3" }));
}

TEST(UsageReportViewModel, TheFeatureRequestPrompt)
{
    const QString prompt = UsageReportViewModel::featureRequestPrompt();
    // The first size counts UTF-16 units and the next one UTF-8 bytes. A long dash or an ellipsis
    // is one unit but three bytes, adding 2 each, so five such characters account for the
    // difference of 10. Any edit of the prompt has to update both numbers.
    EXPECT_EQ(prompt.size(), 1048);
    EXPECT_EQ(prompt.toUtf8().size(), 1058);
    EXPECT_FALSE(prompt.endsWith(QLatin1Char('\n')));
    const QStringList promptLines = lines(prompt);
    ASSERT_EQ(promptLines.size(), 13);
    EXPECT_EQ(promptLines[2],
        QStringLiteral(
            "The user message starts with \"WINDOW PHRASE: …\" — use that phrase VERBATIM in your first sentence so "
            "the team knows what time period this covers."));
    EXPECT_EQ(promptLines[6], QStringLiteral("Write 3–5 first-person (\"I\") sentences:"));
    EXPECT_EQ(promptLines[12],
        QStringLiteral(
            "No bullet points. No headers. No markdown. Don't quote raw numbers — say \"heavily\", "
            "\"occasionally\", \"barely\". Stay grounded in the ranking; do not invent usage you don't see."));
    EXPECT_TRUE(promptLines[2].contains(QChar(0x2026)) && promptLines[2].contains(QChar(0x2014)));
    EXPECT_TRUE(promptLines[6].contains(QChar(0x2013)));
    // The blank lines that separate the prompt's paragraphs.
    for (int empty : { 1, 3, 5, 11 }) {
        EXPECT_TRUE(promptLines[empty].isEmpty()) << empty;
    }
}

TEST(UsageReportViewModel, WindowPhrases)
{
    EXPECT_EQ(UsageReportViewModel::windowPhrase(Window::sevenDays), QStringLiteral("over the last 7 days"));
    EXPECT_EQ(UsageReportViewModel::windowPhrase(Window::thirtyDays), QStringLiteral("over the last 30 days"));
    EXPECT_EQ(UsageReportViewModel::windowPhrase(Window::lifetime), QStringLiteral("over all time"));
}

// Each case fills a new rig, selects a window and compares the whole presentation. The cases show
// that the big number follows the window, while the chart and the button depend on whether there
// has been any use at all.
TEST(UsageReportViewModel, WhatTheReportShows)
{
    struct Case {
        const char* name;
        std::function<void(ReportRig&)> setUp;
        Window window;
        const char* windowTitle;
        const char* total;
        // Absent for the lifetime window, where the line would only repeat the total above it.
        std::optional<QString> lifetimeLine;
        const char* chartHeader;
        // The third value of a bar is true when its count is above zero, so a feature without use
        // keeps its place in the chart with false.
        QList<Bar> bars; // empty: no chart
        QList<Row> rows;
        bool buttonEnabled;
        const char* toolTip;
    };
    const char* helpWhenUsed = "Asks the selected cleanup model to write a short note about what to focus on next.";
    const Case cases[] = {
        { "no events", [](ReportRig&) {}, Window::sevenDays, "7 DAYS", "0", QStringLiteral("0 lifetime"),
            "BY FEATURE · 7 DAYS", {}, {}, false, "Use the app a bit first — needs at least one tracked event." },
        { "only events older than 7 days",
            [](ReportRig& rig) {
                // Both events are outside the seven days, so the window total is 0 while the
                // lifetime total is 3. The chart still appears, with five empty bars, and the
                // button stays enabled.
                rig.record(Event::dictation, 2, 10);
                rig.record(Event::qaQuestion, 1, 20);
            },
            Window::sevenDays, "7 DAYS", "0", QStringLiteral("3 lifetime"), "BY FEATURE · 7 DAYS",
            { { "Dictation", 0, false }, { "Meetings", 0, false }, { "Granola", 0, false }, { "People", 0, false },
                { "Q&A", 0, false } },
            { { "Dictation", "0 in window · 2 lifetime" }, { "Meetings", "0 in window · 0 lifetime" },
                { "Granola", "0 in window · 0 lifetime" }, { "People", "0 in window · 0 lifetime" },
                { "Q&A", "0 in window · 1 lifetime" } },
            true, helpWhenUsed },
        { "30 days",
            [](ReportRig& rig) {
                // Events of 1 and 20 days ago fall within the thirty days and make 13. The one
                // from 45 days ago is only in the lifetime total, which is therefore 14.
                rig.record(Event::dictation, 12, 1);
                rig.record(Event::meetingRecord, 1, 20);
                rig.record(Event::granolaImport, 1, 45);
            },
            Window::thirtyDays, "30 DAYS", "13", QStringLiteral("14 lifetime"), "BY FEATURE · 30 DAYS",
            { { "Dictation", 12, true }, { "Meetings", 1, true }, { "Granola", 0, false }, { "People", 0, false },
                { "Q&A", 0, false } },
            { { "Dictation", "12 in window · 12 lifetime" }, { "Meetings", "1 in window · 1 lifetime" },
                { "Granola", "0 in window · 1 lifetime" }, { "People", "0 in window · 0 lifetime" },
                { "Q&A", "0 in window · 0 lifetime" } },
            true, helpWhenUsed },
        { "lifetime",
            [](ReportRig& rig) {
                // 1234 + 3 gives "1237": the report writes its numbers without a thousands
                // separator. The rows also drop their "in window" part for this window.
                rig.record(Event::dictation, 1234, 1);
                rig.record(Event::peoplePage, 3, 60);
            },
            Window::lifetime, "LIFETIME", "1237", std::nullopt, "BY FEATURE · LIFETIME",
            { { "Dictation", 1234, true }, { "Meetings", 0, false }, { "Granola", 0, false }, { "People", 3, true },
                { "Q&A", 0, false } },
            { { "Dictation", "1234 lifetime" }, { "Meetings", "0 lifetime" }, { "Granola", "0 lifetime" },
                { "People", "3 lifetime" }, { "Q&A", "0 lifetime" } },
            true, helpWhenUsed },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ReportRig rig;
        testCase.setUp(rig);
        rig.model->setWindow(testCase.window);
        const auto p = rig.model->presentation();
        // Read as UTF-8 like the other expected texts, which matters for the chart header with its
        // middle dot.
        EXPECT_EQ(p.windowTitle, QString::fromUtf8(testCase.windowTitle));
        EXPECT_EQ(p.totalWindowed, QString::fromUtf8(testCase.total));
        EXPECT_EQ(p.usesLabel, QStringLiteral("uses"));
        EXPECT_EQ(p.lifetimeLine, testCase.lifetimeLine);
        EXPECT_EQ(p.chartHeader, QString::fromUtf8(testCase.chartHeader));
        // An empty list in the case stands for "no chart", which is also what decides between the
        // empty-state text and none below.
        EXPECT_EQ(p.showsChart, !testCase.bars.isEmpty());
        EXPECT_EQ(p.bars, testCase.bars);
        EXPECT_EQ(p.rows, testCase.rows);
        if (testCase.bars.isEmpty()) {
            EXPECT_EQ(p.emptyState,
                QStringLiteral(
                    "No usage tracked yet. Run dictation, record a meeting, import from Granola, build a People "
                    "index, or ask a Q&A question — counts show up here."));
        } else {
            EXPECT_FALSE(p.emptyState.has_value());
        }
        EXPECT_EQ(p.featureRequestsHeader, QStringLiteral("FEATURE REQUESTS"));
        EXPECT_EQ(p.buttonText, QStringLiteral("Generate feature requests"));
        EXPECT_FALSE(p.showsSpinner);
        EXPECT_EQ(p.buttonEnabled, testCase.buttonEnabled);
        EXPECT_EQ(p.buttonToolTip, QString::fromUtf8(testCase.toolTip));
        EXPECT_FALSE(p.error.has_value());
        EXPECT_FALSE(p.note.has_value());
    }
}

TEST(UsageReportViewModel, TheWindowStartsAtSevenDaysAndEveryChangeIsAnnounced)
{
    ReportRig rig;
    EXPECT_EQ(rig.model->window(), Window::sevenDays);
    rig.model->setWindow(Window::lifetime);
    EXPECT_EQ(rig.changes, 1);
    // Selecting the window that is already selected is no change and must send no signal.
    rig.model->setWindow(Window::lifetime);
    EXPECT_EQ(rig.changes, 1);
    // The store tells the view model about a new event by itself; the count has risen right after
    // the call, without running the event loop.
    rig.record(Event::qaQuestion, 1, 0);
    EXPECT_EQ(rig.changes, 2);
    EXPECT_EQ(rig.model->presentation().totalWindowed, QStringLiteral("1"));
    EXPECT_TRUE(rig.defaults->keys().contains(UsageStatsStore::eventsKey));
    EXPECT_EQ(rig.defaults->keys().size(), 1); // the window is not stored
}

TEST(UsageReportViewModel, TheTipFollowsTheSelectedModel)
{
    ReportRig rig(LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
    auto p = rig.model->presentation();
    EXPECT_EQ(
        p.tip, QStringLiteral("Tip: 0.8B can mis-rank tiny tables. Switch to Qwen 3.5 2B or larger for better prose."));
    EXPECT_EQ(
        p.caption, QStringLiteral("Uses the cleanup-model picker (Qwen 3.5 0.8B Q4_K_M (Very fast)). No cloud calls."));

    // One selection gives exactly one signal. The presentation is fetched again afterwards,
    // because p is a copy and still holds the tip of the smaller model.
    rig.service.select(LocalCleanupModelKind::qwen35_4b_q4_k_m);
    EXPECT_EQ(rig.changes, 1);
    p = rig.model->presentation();
    EXPECT_FALSE(p.tip.has_value());
    EXPECT_EQ(p.caption,
        QStringLiteral("Uses the cleanup-model picker (") + rig.service.selectedCleanupModelDisplayName()
            + QStringLiteral("). No cloud calls."));
    // The caption above is compared with whatever name the service reports, so this makes sure
    // that the name really changed.
    EXPECT_NE(rig.service.selectedCleanupModelDisplayName(), QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)"));
}

TEST(UsageReportViewModel, TwoQuickPressesMakeOneRequestWithTheBlockPromptAndSelectedModel)
{
    ReportRig rig(LocalCleanupModelKind::qwen35_4b_q4_k_m);
    rig.record(Event::dictation, 3, 1);
    rig.model->generate();
    // The first request is still unanswered, so the second press must do nothing.
    rig.model->generate();
    // Stops the test when there is no call, since the next lines read the first one.
    ASSERT_EQ(rig.service.calls.size(), 1u);
    // The block is built a second time from the same store and clock, which gives the same text
    // because nothing was recorded in between.
    EXPECT_EQ(
        rig.service.calls[0].text, UsageReportViewModel::usageStatsBlock(rig.store.snapshot(Window::sevenDays, now)));
    EXPECT_EQ(rig.service.calls[0].prompt, UsageReportViewModel::featureRequestPrompt());
    EXPECT_EQ(rig.service.calls[0].modelKind, LocalCleanupModelKind::qwen35_4b_q4_k_m);

    // Read before any answer is given: the state in which the button is disabled, renamed and
    // joined by a spinner.
    const auto busy = rig.model->presentation();
    EXPECT_TRUE(rig.model->isGenerating());
    EXPECT_TRUE(busy.showsSpinner);
    EXPECT_EQ(busy.buttonText, QStringLiteral("Writing…"));
    EXPECT_FALSE(busy.buttonEnabled);

    rig.answer(QStringLiteral("Looking at my usage over the last 7 days, dictation is it."));
    const auto done = rig.model->presentation();
    EXPECT_EQ(done.note, QStringLiteral("Looking at my usage over the last 7 days, dictation is it."));
    EXPECT_TRUE(done.buttonEnabled);
    EXPECT_EQ(rig.service.calls.size(), 1u);
}

TEST(UsageReportViewModel, AFailureAfterASuccessShowsTheErrorAboveTheEarlierNoteUntilTheNextPress)
{
    ReportRig rig;
    rig.record(Event::meetingRecord, 1, 2);
    rig.model->generate();
    rig.answer(QStringLiteral("First note."));
    rig.model->generate();
    EXPECT_EQ(rig.model->presentation().note, QStringLiteral("First note.")); // kept while the next one is written
    // The text handed to the error does not appear in the message; the report shows the error's
    // general description after its own "Couldn't generate: ".
    rig.answer(std::unexpected(CleanupBackendError::unusableOutput(QStringLiteral("..."))));
    auto p = rig.model->presentation();
    EXPECT_EQ(p.error, QStringLiteral("Couldn't generate: The selected local model returned unusable output."));
    EXPECT_EQ(p.note, QStringLiteral("First note."));

    // The press alone removes the old error, before any answer has come, while the earlier note
    // stays until a new one replaces it.
    rig.model->generate();
    p = rig.model->presentation();
    EXPECT_FALSE(p.error.has_value());
    EXPECT_EQ(p.note, QStringLiteral("First note."));
    rig.answer(std::unexpected(CleanupBackendError::unavailable()));
    EXPECT_EQ(
        rig.model->generationError(), QStringLiteral("Couldn't generate: The selected local model is not available."));
    // Three requests were made, yet the lifetime total is still the one recorded event: generating
    // a note is not itself counted as use.
    EXPECT_EQ(rig.store.snapshot(Window::lifetime, now).totalLifetime, 1);
}

TEST(UsageReportViewModel, ChangingTheWindowDuringARequestLeavesItsBlockUnchanged)
{
    ReportRig rig;
    rig.record(Event::dictation, 2, 1);
    // Twenty days old, so it is missing from the seven-day block (total 2) but included once
    // thirty days are selected (total 7). The two blocks therefore cannot be confused.
    rig.record(Event::granolaImport, 5, 20);
    const QString sevenDayBlock = UsageReportViewModel::usageStatsBlock(rig.store.snapshot(Window::sevenDays, now));
    rig.model->generate();
    // The request took its block when generate() was called. The new window changes what is
    // displayed at once, but not the text that was already sent.
    rig.model->setWindow(Window::thirtyDays);
    EXPECT_EQ(rig.model->presentation().totalWindowed, QStringLiteral("7"));
    rig.answer(QStringLiteral("Note."));
    ASSERT_EQ(rig.service.calls.size(), 1u);
    EXPECT_EQ(rig.service.calls[0].text, sevenDayBlock);
    EXPECT_TRUE(rig.service.calls[0].text.startsWith(QStringLiteral("WINDOW PHRASE: over the last 7 days\n")));
    // The arriving answer does not set the window back to the one the request was made for.
    EXPECT_EQ(rig.model->window(), Window::thirtyDays);
}

TEST(UsageReportViewModel, AnAnswerAfterTheReportClosedIsIgnored)
{
    ReportRig rig;
    rig.record(Event::dictation, 1, 0);
    rig.model->generate();
    // Destroys the view model while its request is still waiting in the service.
    rig.model.reset();
    // Calls the service directly, as the rig's own answer() would go on to use the view model that
    // no longer exists.
    EXPECT_TRUE(rig.service.answer(QStringLiteral("Too late.")));
    // Gives the late answer its chance to be delivered; a callback that still reached for the
    // destroyed view model would run here.
    drainEvents();
    EXPECT_EQ(rig.service.calls.size(), 1u);
}

TEST(UsageReportViewModel, TheRealLocalModelAnswersWithANoteOrAServiceError)
{
    using namespace cleanuptest;
    ModelFolder folder;
    folder.contextSize = 2048;
    QFile tiny(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
    ASSERT_TRUE(tiny.open(QIODevice::ReadOnly));
    // The tiny file is stored under the name of the 0.8B model, so the manager finds it where it
    // looks for that kind and no large download is needed.
    folder.place(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, tiny.readAll());
    TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
        .hub = folder.hub(),
        .engine = LlamaLanguageModel::engine(),
        .probeTimeLimit = std::chrono::seconds(5),
        .promptStateDirectory = QString() };
    TextCleanupManager manager(std::make_shared<UserDefaults>(), LocalCleanupModelKind::qwen35_0_8b_q4_k_m,
        QHash<LocalCleanupModelKind, bool> {}, TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {},
        environment);
    TextCleanupManagerReportService service(manager);

    auto defaults = std::make_shared<UserDefaults>();
    UsageStatsStore store(defaults, [] { return now; });
    store.record(Event::dictation, 4, now.addDays(-1));
    store.record(Event::qaQuestion, 1, now.addDays(-3));
    // Both the events and the version are kept for comparison, so a write that left the counts
    // equal would still be noticed.
    const auto countsBefore = store.events();
    const int versionBefore = store.version();
    UsageReportViewModel model(store, service, [] { return now; });
    model.generate();
    ASSERT_TRUE(model.isGenerating());
    // A real model has to load and write here, so the limit is far longer than for the fake
    // service.
    ASSERT_TRUE(spinUntil([&] { return !model.isGenerating(); }, std::chrono::seconds(100)));

    // random weights: the words mean nothing; the mechanics are real
    if (model.generationError()) {
        // With random weights either result is acceptable, but a failure has to carry one of these
        // two texts and not some other error.
        const QStringList serviceTexts { QStringLiteral("The selected local model is not available."),
            QStringLiteral("The selected local model returned unusable output.") };
        // Cuts off as many characters as the prefix has without checking them; the next
        // expectation confirms that they really were the prefix.
        EXPECT_TRUE(serviceTexts.contains(model.generationError()->mid(QStringLiteral("Couldn't generate: ").size())))
            << model.generationError()->toStdString();
        EXPECT_TRUE(model.generationError()->startsWith(QStringLiteral("Couldn't generate: ")));
    } else {
        EXPECT_FALSE(model.generatedNote().isEmpty());
        // A note must come without blank space at either end, whatever the model wrote.
        EXPECT_EQ(model.generatedNote(), model.generatedNote().trimmed());
    }
    EXPECT_EQ(store.events(), countsBefore);
    EXPECT_EQ(store.version(), versionBefore);
    // Holds for both outcomes: even when the result is an error, the model must have been loaded,
    // so a run that never got that far does not pass.
    EXPECT_EQ(manager.activeLoadedModelKind(), LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
}
