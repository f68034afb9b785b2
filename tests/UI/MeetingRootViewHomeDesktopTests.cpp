// The home tab's view on the desktop: quick actions and margins with the calendar connected and
// not, the import row's titles and forms, its buttons with the real pointer, the quick actions'
// recording requests, and the moments the view reports to its model.
#include "../Calendar/CalendarTestHarness.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "ArtworkProbe.h"
#include "MainWindow/HomeTabModel.h"
#include "Meeting/AirtableImporter.h"
#include "Meeting/GranolaImporter.h"
#include "Meeting/NoteDateFormatter.h"
#include "Screenshots.h"
#include "UI/Components/AppArtwork.h"
#include "UI/MainWindow/CapsuleButton.h"
#include "UI/MainWindow/GranolaSyncRow.h"
#include "UI/MainWindow/NewTabView.h"
#include "support/ScopedHome.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Fixture for the tests below: each test picks the calendar's state with calendar(), builds the
// view with show(), then drives it through the model, the importer or the pointer. The view is the
// last member and thus the first destroyed, so what it was built over outlives it.
class MeetingRootViewHome : public ::testing::Test {
protected:
    MeetingRootViewHome()
    {
        // A fixed clock lets a test work out the exact name a recording should get; the real time
        // could move on a minute between the click and the check.
        state.recordingNameClock = [] { return QDateTime(QDate(2026, 3, 2), QTime(14, 5)); };
    }
    ~MeetingRootViewHome() override
    {
        // The view goes before the override is lifted, so no live view is left to react to the
        // change. The override is static and would otherwise carry over into the next test.
        view.reset();
        GranolaImporter::setInstalledOverrideForTesting(std::nullopt);
    }

    GoogleCalendarService& calendar(bool signedIn)
    {
        // The flag is stored before make(), so the service starts out connected or disconnected
        // and the view's first layout already reflects it.
        calendarHarness.defaults->set(GoogleCalendarService::Keys::connected, signedIn);
        return calendarHarness.make();
    }
    // The tab over a calendar, with stand-ins for the rows the root view owns, in a window.
    NewTabView& show(GoogleCalendarService& service)
    {
        auto* buildRow = new QLabel(QStringLiteral("build row"));
        buildRow->setObjectName(QStringLiteral("standInBuildRow"));
        auto* section = new QLabel(QStringLiteral("today"));
        section->setObjectName(QStringLiteral("standInCalendar"));
        // A second call in the same test replaces the view, so a reference returned by an earlier
        // call dangles from here on. The old view is destroyed after the new one has been
        // constructed.
        view = std::make_unique<NewTabView>(state, model, service, airtable, buildRow, section);
        view->setWindowTitle(QStringLiteral("Home"));
        view->resize(900, 600);
        view->show();
        // Clicks with the real pointer need a window that is on screen, hence the wait for
        // exposure. This is EXPECT because ASSERT returns without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(spinUntil([this] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
        settle();
        return *view;
    }
    static void settle()
    {
        // Queued events are handled first; the extra pumping then leaves time for those that
        // arrive later from the display server, such as pointer input.
        drainEvents();
        xtestpointer::pumpEvents(100);
    }
    static void clickOn(QWidget* widget)
    {
        // The pointer goes to a screen position and not to the widget itself, so the widget must
        // be visible and uncovered at its centre. Settling afterwards lets the click's effects
        // land before the caller checks them.
        clickAt(widget->mapToGlobal(widget->rect().center()));
        settle();
    }
    // The spot must have a layout; a null one would crash here.
    static int topMargin(QWidget* spot) { return spot->layout()->contentsMargins().top(); }

    ScopedHome home;
    CalendarTestHarness calendarHarness;
    MeetingWindowState state;
    HomeTabModel model;
    // The loopback address keeps requests from this importer on the local machine.
    AirtableImporter airtable { QStringLiteral("http://127.0.0.1:9") };
    // Filled by the hooks of the last test, one word per call, so that the order is checked along
    // with the calls.
    QStringList refreshes;
    std::unique_ptr<NewTabView> view;
};

TEST_F(MeetingRootViewHome, QuickActionsAndMarginsFollowTheCalendarConnection)
{
    struct Case {
        bool signedIn;
        bool quickActions;
        int margin;
    };
    // Connected gives no quick actions and a margin of 8 above the import row and the calendar;
    // disconnected gives the quick actions and 0. The build row keeps its 4 in both cases.
    for (const Case& c : { Case { true, false, 8 }, Case { false, true, 0 } }) {
        SCOPED_TRACE(c.signedIn);
        NewTabView& tab = show(calendar(c.signedIn));
        EXPECT_EQ(tab.disconnectedQuickActions()->isVisible(), c.quickActions);
        EXPECT_EQ(topMargin(tab.importRowSpot()), c.margin);
        EXPECT_EQ(topMargin(tab.calendarSpot()), c.margin);
        EXPECT_EQ(topMargin(tab.buildRowSpot()), 4);
        // rows 560 wide in the wider column, centred, 24 px inside their spot
        const QRect row = tab.importRow()->geometry();
        EXPECT_EQ(row.width(), NewTabView::rowWidthLimit);
        EXPECT_EQ(row.left(), 24);
        const QRect spot = tab.importRowSpot()->geometry();
        const int column = tab.importRowSpot()->parentWidget()->width();
        // Without spare width in the column, the centring check below would pass for a spot that
        // merely fills it.
        EXPECT_GT(column, spot.width());
        // One pixel of slack covers integer rounding: a 608 px spot at x 146 in a 900 px column
        // has its centre at 449, while column / 2 is 450.
        EXPECT_NEAR(spot.center().x(), column / 2, 1);
        EXPECT_EQ(tab.calendarSpot()->width(), spot.width());
        saveScreenshot(
            tab.grab(), c.signedIn ? QStringLiteral("NewTabView-signed-in") : QStringLiteral("NewTabView-signed-out"));
    }

    // a disconnect shows the quick actions at once and takes the margins away
    NewTabView& tab = show(calendar(true));
    // The loop built a new view for each state; here the service changes under a live view, which
    // has to follow without being rebuilt.
    calendarHarness.service->signOut();
    settle();
    EXPECT_TRUE(tab.disconnectedQuickActions()->isVisible());
    EXPECT_EQ(topMargin(tab.importRowSpot()), 0);
    EXPECT_EQ(topMargin(tab.calendarSpot()), 0);
}

TEST_F(MeetingRootViewHome, TheHeaderShowsTheApplicationIcon)
{
    QPixmap picture(64, 64);
    picture.fill(Qt::darkCyan);
    QApplication::setWindowIcon(QIcon(picture));
    NewTabView& tab = show(calendar(false));
    // The icon is application-wide, so it is cleared as soon as the view is built. The checks
    // below therefore also show that the label holds on to its own picture.
    QApplication::setWindowIcon(QIcon());
    QLabel* icon = tab.brandIcon();
    EXPECT_EQ(icon->accessibleName(), QStringLiteral("Vornt Saffel"));
    EXPECT_EQ(icon->size(), QSize(24, 24));
    ASSERT_FALSE(icon->pixmap().isNull());
    // The source is one flat colour, so scaling from 64 to 24 px cannot alter a pixel this far
    // inside.
    EXPECT_EQ(icon->pixmap().toImage().pixelColor(10, 10), QColor(Qt::darkCyan));
    EXPECT_EQ(icon->mapTo(&tab, QPoint(0, 0)), QPoint(24, 16));
}

TEST_F(MeetingRootViewHome, TheHeaderShowsTheAppsOwnIcon)
{
    // as main() sets it for every window
    QApplication::setWindowIcon(AppArtwork::applicationIcon());
    NewTabView& tab = show(calendar(false));
    QApplication::setWindowIcon(QIcon());
    const QImage shown = tab.brandIcon()->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    // The image is measured in device pixels: at a ratio of 2 it has to be 48 by 48 for a 24 px
    // label.
    EXPECT_EQ(shown.size(), QSize(24, 24) * tab.devicePixelRatio());
    // the orange tile, transparent outside its rounded corners
    EXPECT_TRUE(artworkprobe::holdsOrange(shown));
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
    EXPECT_TRUE(saveScreenshot(tab.grab(QRect(0, 0, tab.width(), 64)), QStringLiteral("NewTabView-brand-header")));
}

TEST_F(MeetingRootViewHome, TheQuickActionsAskForNamedRecordings)
{
    // With the dialog not skipped, a click stops at the consent question, where the requested name
    // can be read.
    UserDefaults::standard()->set(QStringLiteral("skipConsentDialog"), false);
    NewTabView& tab = show(calendar(false));
    // The expected time comes from the same formatter and clock, so the test does not depend on
    // how the system writes 14:05.
    const QString time = NoteDateFormatter::system().endText(state.recordingNameClock());
    struct Case {
        QPushButton* button;
        QString name;
    };
    for (const Case& c : { Case { tab.newPersonalNoteButton(), QStringLiteral("Quick Note — ") + time },
             Case { tab.newAdHocMeetingButton(), QStringLiteral("Ad Hoc Meeting — ") + time } }) {
        SCOPED_TRACE(c.name.toStdString());
        // Drops the request left by the previous button; otherwise the dialog would already be
        // showing and the second click would prove less.
        state.cancelRecording();
        clickOn(c.button);
        EXPECT_TRUE(state.showConsentDialog());
        EXPECT_EQ(state.pendingRecordingName, c.name);
    }
    EXPECT_EQ(tab.newPersonalNoteButton()->text(), QStringLiteral("New Personal Note"));
    EXPECT_EQ(tab.newAdHocMeetingButton()->text(), QStringLiteral("New Ad Hoc Meeting"));
}

TEST_F(MeetingRootViewHome, TheImportRowTitlesFollowTheImportersAndOpenTheSheets)
{
    NewTabView& tab = show(calendar(true));
    GranolaSyncRow* row = tab.importRow();
    EXPECT_EQ(row->granolaButton()->text(), QStringLiteral("Import from Granola"));
    EXPECT_EQ(row->granolaButton()->toolTip(), QStringLiteral("Open the Granola import sheet"));
    EXPECT_EQ(row->airtableButton()->text(), QStringLiteral("Connect Airtable"));
    EXPECT_EQ(row->airtableButton()->toolTip(), QStringLiteral("Export Airtable tables as CSV files"));

    // the Airtable title follows the token and base ID as they are typed elsewhere
    airtable.setApiToken(QStringLiteral("pat123"));
    // A token without a base ID is not enough to change the title.
    EXPECT_EQ(row->airtableButton()->text(), QStringLiteral("Connect Airtable"));
    airtable.setBaseID(QStringLiteral("app123"));
    EXPECT_EQ(row->airtableButton()->text(), QStringLiteral("Sync Airtable CSVs"));
    // A base ID of blanks counts as none, so the title goes back although the token is still set.
    airtable.setBaseID(QStringLiteral("  "));
    EXPECT_EQ(row->airtableButton()->text(), QStringLiteral("Connect Airtable"));

    clickOn(row->granolaButton());
    EXPECT_TRUE(model.showGranolaImport());
    EXPECT_FALSE(model.showAirtableImport());
    clickOn(row->airtableButton());
    EXPECT_TRUE(model.showAirtableImport());
}

TEST_F(MeetingRootViewHome, TheGranolaControlTakesTheFormOfTheCount)
{
    GranolaImporter::setInstalledOverrideForTesting(true);
    std::optional<int> answer;
    // The counter reads answer by reference, so each refresh below reports whatever was assigned
    // just before it. While it is empty there is no count and the row offers to connect.
    model.granolaCounter = [&answer](const QString&) { return answer; };
    NewTabView& tab = show(calendar(true));
    GranolaSyncRow* row = tab.importRow();
    EXPECT_EQ(row->granolaButton()->text(), QStringLiteral("Connect Granola"));

    answer = 3;
    model.refreshGranolaPendingCount(QStringLiteral("/archive"));
    // The count reaches the row some time after the refresh call, hence the wait. ASSERT ends the
    // test here if it does not arrive, as the checks below describe this form.
    ASSERT_TRUE(spinUntil([row] { return row->granolaButton()->text() == QStringLiteral("Sync 3 new from Granola"); }));
    EXPECT_EQ(row->granolaButton()->trailingSymbol(), QStringLiteral("arrow.right"));
    EXPECT_DOUBLE_EQ(row->granolaButton()->fillOpacity(), 1.0);
    EXPECT_TRUE(row->granolaButton()->toolTip().isEmpty());

    answer = 0;
    model.refreshGranolaPendingCount(QStringLiteral("/archive"));
    // At zero the main button gives way to a label and a separate sync button, which still opens
    // the same import sheet.
    ASSERT_TRUE(spinUntil([row] { return row->upToDateLabel()->isVisible(); }));
    settle();
    EXPECT_FALSE(row->granolaButton()->isVisible());
    EXPECT_EQ(row->upToDateLabel()->text(), QStringLiteral("Granola up to date"));
    EXPECT_TRUE(row->syncButton()->isVisible());
    EXPECT_EQ(row->syncButton()->toolTip(), QStringLiteral("Sync with Granola"));
    saveScreenshot(row->grab(), QStringLiteral("GranolaSyncRow-up-to-date"));
    clickOn(row->syncButton());
    EXPECT_TRUE(model.showGranolaImport());
}

TEST_F(MeetingRootViewHome, TheViewTellsItsModelWhenItShowsAndWhenTheApplicationBecomesActive)
{
    // The hooks are set before show(), because showing the view already triggers the first round
    // of refreshes.
    model.refreshes.loadTodayEvents = [this](std::function<void()> done) {
        refreshes << QStringLiteral("events");
        // The callback may be empty, and calling an empty std::function throws.
        if (done) {
            done();
        }
    };
    model.refreshes.refreshGranolaPendingCount = [this] { refreshes << QStringLiteral("granola"); };
    model.refreshes.refreshBrainBuildStatus = [this] { refreshes << QStringLiteral("build"); };
    NewTabView& tab = show(calendar(true));
    EXPECT_TRUE(model.isShowing());
    // (the window's own activation may follow it)
    EXPECT_EQ(refreshes.mid(0, 3), (QStringList { "events", "granola", "build" }));

    refreshes.clear();
    // The signal is emitted by hand, so the test does not rely on a window manager to activate the
    // application. One activation must give exactly one round, in the same order.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(refreshes, (QStringList { "events", "granola", "build" }));

    refreshes.clear();
    tab.hide();
    EXPECT_FALSE(model.isShowing());
    // The same signal that caused a full round above must cause none once the view is hidden.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(refreshes.isEmpty());
}

} // namespace
