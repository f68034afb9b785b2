// The home tab's state without widgets: what runs at each moment and in which order, what a
// hidden tab ignores, the Granola control's forms, the Airtable button's title and the Granola
// count on the global pool.
#include "MainWindow/HomeTabModel.h"
#include "Meeting/AirtableImporter.h"
#include "Platform/KeychainHelper.h"
#include "Support/BackgroundWork.h"
#include "Support/Notifications.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h"
#include "support/ScopedHome.h"

#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace {

// The refresh closures write a word to log instead of doing any work, so a test compares log with
// the order it expects. The events closure also parks its completion in pendingLoads. A test can
// therefore look at log while a load is still open and end the load when it chooses.
class MeetingRootViewHome : public ::testing::Test {
protected:
    MeetingRootViewHome()
    {
        model.refreshes.loadTodayEvents = [this](std::function<void()> done) {
            log << QStringLiteral("events");
            pendingLoads.push_back(std::move(done));
        };
        model.refreshes.refreshGranolaPendingCount = [this] { log << QStringLiteral("granola"); };
        model.refreshes.refreshBrainBuildStatus = [this] { log << QStringLiteral("build"); };
        model.refreshes.invalidateTodayCache = [this] { log << QStringLiteral("invalidate"); };
    }
    // Finishes every load started so far, in order.
    void finishLoads()
    {
        // The list is moved out before the loop, so a completion that starts another load appends
        // to the emptied member and not to the vector being iterated. Such a load then waits for
        // the next call.
        auto loads = std::move(pendingLoads);
        pendingLoads.clear();
        for (auto& done : loads) {
            if (done) {
                done();
            }
        }
    }
    // Leaves the tab shown, its load finished and log empty, so whatever is logged next belongs to
    // the moment under test.
    void showSettled()
    {
        model.tabShown();
        finishLoads();
        log.clear();
    }

    HomeTabModel model;
    QStringList log;
    std::vector<std::function<void()>> pendingLoads;
};

TEST_F(MeetingRootViewHome, EachMomentRunsItsRefreshesInOrder)
{
    struct Case {
        const char* moment;
        std::function<void(HomeTabModel&)> trigger;
        // Both lists are snapshots of the whole log, not of what was added. The first is taken
        // right after the trigger with the completion still parked, the second after
        // finishLoads(). For "shown" the log grows from { events } to { events, granola, build };
        // equal lists mean that nothing waited for the load.
        QStringList beforeEventsLoad;
        QStringList afterEventsLoad;
    };
    const QList<Case> cases = {
        // on screen: the events are awaited before the two recounts
        { "shown", [](HomeTabModel& m) { m.tabShown(); }, { "events" }, { "events", "granola", "build" } },
        // activation: the recounts start without waiting for the events
        { "active", [](HomeTabModel& m) { m.applicationBecameActive(); }, { "events", "granola", "build" },
            { "events", "granola", "build" } },
        { "recording stopped",
            [](HomeTabModel&) { Q_EMIT Notifications::instance().meetingRecordingStopped(QVariant()); },
            { "invalidate", "events", "build" }, { "invalidate", "events", "build" } },
        { "index updated", [](HomeTabModel&) { Q_EMIT Notifications::instance().indexUpdated(QVariant()); },
            { "build" }, { "build" } },
        { "granola sheet dismissed", [](HomeTabModel& m) { m.granolaSheetDismissed(); }, { "granola" }, { "granola" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        // Hiding first gives each case the same start, whatever the case before left behind.
        model.tabHidden();
        // For "shown" the trigger itself must be the showing, so the tab stays hidden until then.
        // The other moments need a shown tab. The string_view makes this a comparison of text; two
        // plain char pointers would be compared by address.
        if (std::string_view(c.moment) != "shown") {
            showSettled();
        }
        log.clear();
        c.trigger(model);
        EXPECT_EQ(log, c.beforeEventsLoad);
        finishLoads();
        EXPECT_EQ(log, c.afterEventsLoad);
    }
}

TEST_F(MeetingRootViewHome, AHiddenTabReactsToNone)
{
    // The sheet's dismissal is not among these moments, so this test says nothing about it.
    const auto everyMoment = [this] {
        model.applicationBecameActive();
        Q_EMIT Notifications::instance().meetingRecordingStopped(QVariant());
        Q_EMIT Notifications::instance().indexUpdated(QVariant());
    };
    everyMoment();
    EXPECT_TRUE(log.isEmpty()) << "never shown: " << log.join(u',').toStdString();

    showSettled();
    model.tabHidden();
    everyMoment();
    EXPECT_TRUE(log.isEmpty()) << "shown, then hidden: " << log.join(u',').toStdString();

    // a load that finishes after the tab left starts neither recount
    model.tabShown();
    // The tab leaves while the completion is still parked, and finishLoads() then calls it anyway.
    // Only the word logged by the showing itself may be there afterwards.
    model.tabHidden();
    finishLoads();
    EXPECT_EQ(log, QStringList { "events" });

    // nor does one of an earlier showing once the tab is back
    log.clear();
    model.tabShown();
    model.tabHidden();
    model.tabShown();
    // finishLoads() emptied the list above, so front() belongs to the first of these two showings
    // and back() to the second. The tab is visible when front() runs, yet no recount may follow:
    // being shown is not enough, the completion must come from the current showing.
    ASSERT_EQ(pendingLoads.size(), 2u);
    pendingLoads.front()();
    EXPECT_EQ(log, (QStringList { "events", "events" }));
    pendingLoads.back()();
    EXPECT_EQ(log, (QStringList { "events", "events", "granola", "build" }));
}

TEST_F(MeetingRootViewHome, ShowingTwiceObservesEachNotificationOnce)
{
    model.tabShown();
    // Shown again without a tabHidden() between. If this connected a second time, the single
    // signal below would log { build, build }.
    model.tabShown();
    finishLoads();
    log.clear();
    Q_EMIT Notifications::instance().indexUpdated(QVariant());
    EXPECT_EQ(log, QStringList { "build" });
}

TEST_F(MeetingRootViewHome, TheGranolaControlFollowsThePendingCount)
{
    using Form = HomeTabModel::GranolaControl::Form;
    struct Case {
        std::optional<int> count;
        bool installed;
        HomeTabModel::GranolaControl control;
    };
    // Expected for an unknown count and for -3 alike: a negative count is treated as unknown, not
    // as zero. With an unknown count, the installed flag changes only the title.
    const HomeTabModel::GranolaControl importForm { Form::unknown, "Import from Granola", "arrow.triangle.2.circlepath",
        0.85, "Open the Granola import sheet" };
    const QList<Case> cases = {
        { std::nullopt, false, importForm },
        { std::nullopt, true,
            { Form::unknown, "Connect Granola", "arrow.triangle.2.circlepath", 0.85,
                "Open the Granola import sheet" } },
        { -3, false, importForm },
        { 0, false, { Form::upToDate, "Granola up to date", "arrow.triangle.2.circlepath", 0, "Sync with Granola" } },
        { 1, true, { Form::pending, "Sync 1 new from Granola", "arrow.right", 1.0, "" } },
        { 12, false, { Form::pending, "Sync 12 new from Granola", "arrow.right", 1.0, "" } },
    };
    for (const Case& c : cases) {
        // -99 only labels the unknown count in the failure trace and differs from each count in
        // the table.
        SCOPED_TRACE(c.count.value_or(-99));
        SCOPED_TRACE(c.installed);
        EXPECT_EQ(HomeTabModel::granolaControl(c.count, c.installed), c.control);
    }
}

TEST_F(MeetingRootViewHome, SyncAirtableOnlyWithATokenAndABaseIDNotBlank)
{
    ScopedHome home;
    auto store = std::make_shared<FakeSecretStore>();
    // The store is set through a static function, so the fake would stay in place after this test
    // if it were not taken out at the end.
    KeychainHelper::setStore(store);
    struct Case {
        QString token;
        QString baseID;
        QString title;
    };
    // Whitespace alone counts as missing in either field, while whitespace around a real value
    // does no harm: " pat123 " with "\tapp123\n" is configured.
    const QList<Case> cases = {
        { "", "", "Connect Airtable" },
        { "pat123", "", "Connect Airtable" },
        { "", "app123", "Connect Airtable" },
        { " \t\n", "app123", "Connect Airtable" },
        { "pat123", "  \n", "Connect Airtable" },
        { "pat123", "app123", "Sync Airtable CSVs" },
        { " pat123 ", "\tapp123\n", "Sync Airtable CSVs" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.token + u"|" + c.baseID).toStdString());
        AirtableImporter importer;
        // Both fields are set in each row, blank ones too, so no row rests on a value from the row
        // before.
        importer.setApiToken(c.token);
        importer.setBaseID(c.baseID);
        EXPECT_EQ(HomeTabModel::airtableButtonTitle(importer.isConfigured()), c.title);
    }
    // Events still queued are delivered while the fake store is in place, before it is taken out.
    drainEvents();
    KeychainHelper::setStore(nullptr);
}

TEST_F(MeetingRootViewHome, TheGranolaCountRunsOnAWorkerAndTheStubAnswersNone)
{
    int changes = 0;
    QObject::connect(&model, &HomeTabModel::granolaPendingCountChanged, &model, [&changes] { ++changes; });
    // the importer's own count knows nothing: the count stays unknown
    model.refreshGranolaPendingCount(QStringLiteral("/archive"));
    // Nothing is expected to change, so there is no condition to spin on. The first drain lets
    // queued work reach the pool, the wait lets the workers end, and the second drain delivers
    // what they posted back to this thread.
    drainEvents();
    BackgroundWork::pool()->waitForDone();
    drainEvents();
    EXPECT_EQ(model.granolaPendingCount(), std::nullopt);
    EXPECT_EQ(changes, 0);

    // Starts as true so that a counter which never ran cannot satisfy the check below.
    std::atomic<bool> onMainThread = true;
    QString askedRoot;
    model.granolaCounter = [&](const QString& root) -> std::optional<int> {
        onMainThread = QThread::currentThread() == qApp->thread();
        askedRoot = root;
        return 4;
    };
    model.refreshGranolaPendingCount(QStringLiteral("/archive"));
    ASSERT_TRUE(spinUntil([this] { return model.granolaPendingCount() == 4; }));
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(askedRoot, QStringLiteral("/archive"));
    EXPECT_EQ(changes, 1);
}

TEST_F(MeetingRootViewHome, OfTwoOverlappingGranolaCountsTheOneFinishingLastWins)
{
    // The latches let the test choose which count ends first. fetch_add returns 0 to the first
    // call, which waits on releaseFirst and answers 7; the second call gets 1 and answers 0.
    std::latch releaseFirst(1);
    std::latch releaseSecond(1);
    std::atomic<int> started = 0;
    model.granolaCounter = [&](const QString&) -> std::optional<int> {
        if (started.fetch_add(1) == 0) {
            releaseFirst.wait();
            return 7;
        }
        releaseSecond.wait();
        return 0;
    };
    model.refreshGranolaPendingCount(QStringLiteral("/a"));
    // The second request is made only after the first has taken its number, or the two answers
    // could be swapped. Both calls then block at once, so the pool must offer two threads or
    // started never reaches 2.
    ASSERT_TRUE(spinUntil([&] { return started == 1; }));
    model.refreshGranolaPendingCount(QStringLiteral("/a"));
    ASSERT_TRUE(spinUntil([&] { return started == 2; }));
    releaseSecond.count_down();
    ASSERT_TRUE(spinUntil([this] { return model.granolaPendingCount() == 0; }));
    releaseFirst.count_down();
    // The older request ends last and its 7 replaces the newer 0: results are applied as they
    // arrive, not by order of request. Waiting for it also keeps the latches alive until both
    // calls have used them.
    ASSERT_TRUE(spinUntil([this] { return model.granolaPendingCount() == 7; }));
}

} // namespace
