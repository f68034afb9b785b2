// The home tab in the main window as the application object shows it, over a calendar service
// whose Google endpoints are served on 127.0.0.1 with the recorded calendar list and events, a
// fake workspace and fake recording hooks; driven with the real pointer and keys.
#include "MainWindowDesktopRig.h"

#include "../Calendar/CalendarTestHarness.h"
#include "App/MeetingWindowStateSessionMaker.h"
#include "MainWindow/HomeTabModel.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/NoteDateFormatter.h"
#include "Platform/DesktopPlatform.h"
#include "Screenshots.h"
#include "Support/BackgroundWork.h"
#include "UI/Importers/AirtableImportView.h"
#include "UI/Importers/GranolaImportView.h"
#include "UI/MainWindow/CapsuleButton.h"
#include "UI/MainWindow/GranolaSyncRow.h"
#include "UI/MainWindow/NewTabView.h"
#include "UI/MainWindow/TodayCalendarSection.h"
#include "support/FakeWorkspaceService.h"
#include "support/ScopedTimeZone.h"
#include "support/XTestKeyboard.h"

#include <QAbstractButton>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

using Keys = GoogleCalendarService::Keys;

// The title of the served event. The tests expect it unchanged as the row's accessible name, the
// pending recording name and the session's meeting name.
const QString weeklySync = QStringLiteral("Weekly sync (synthetic)");

// Joins the main window to a served calendar, a workspace that records opened links, and recording
// hooks that keep the sessions they start. A test calls showHome() first, since the tab, its rows
// and the sheets are reached through the window it shows.
class HomeTabDesktop : public MainWindowDesktopRig {
protected:
    HomeTabDesktop()
    {
        DesktopPlatform::Services services;
        services.workspace = workspace;
        // The platform services are global. They are installed before the window is shown, and the
        // destructor puts back an empty set so that the fake does not reach later tests.
        DesktopPlatform::install(services);
        // 08:59:45 in Los Angeles on the served day; the synthetic meeting starts at 09:00
        calendar.now = QDateTime(QDate(2015, 5, 7), QTime(15, 59, 45), Qt::UTC);
        calendar.serveFixtureDay();
        // Stands in for the application's recording start. The session is also kept in the started
        // list, which tells a test that recording began and under which name, and lets the
        // destructor stop it.
        controller->onStartRecording = [this](const QString& name, const std::optional<DetectedMeeting>&) {
            auto session = sessions.session(name);
            session->start();
            started << session;
            return session;
        };
        controller->onStopRecording = [](std::shared_ptr<MeetingSession> session) { session->stop(); };
    }
    ~HomeTabDesktop() override
    {
        // Sessions still recording at the end of a test are stopped before the members they use
        // are destroyed. Waiting with spinUntil keeps the event loop turning, so work that a stop
        // posts to this thread can finish.
        for (const auto& session : started) {
            const QFuture<void> stop = session->stop();
            spinUntil([&stop] { return stop.isFinished(); });
        }
        drainEvents();
        DesktopPlatform::install({});
    }

    // The calendar connected (tokens stored, fresh) or not, then the window with the home tab.
    bool showHome(bool signedIn)
    {
        // The expiry is one day after the calendar's own clock, not the machine's, so the token
        // counts as fresh on the served day in 2015.
        if (signedIn) {
            calendar.putToken(Keys::accessToken, "tok");
            calendar.putToken(Keys::refreshToken, "1/refresh");
            calendar.defaults->set(Keys::tokenExpiry, calendar.now.addDays(1));
            calendar.defaults->set(Keys::connected, true);
        }
        // The service is made after the tokens are stored and handed over before the window shows,
        // so the home tab starts in the wanted state.
        controller->calendar = &calendar.make();
        if (!showWindow()) {
            return false;
        }
        return tab() != nullptr && tab()->isVisible();
    }
    // Null while the window shows another surface, which showHome() and homeChild() check before
    // using it.
    NewTabView* tab() { return dynamic_cast<NewTabView*>(root().surface()); }
    template <class T> T* homeChild(const char* name)
    {
        return tab() ? tab()->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    // Scrolls the tab so that the widget shows, then clicks its centre.
    void clickOn(QWidget* widget)
    {
        // A null widget fails the test, but the assertion only leaves this helper; the calling
        // test runs on.
        ASSERT_NE(widget, nullptr);
        // The click goes to a desktop point, so the widget must be scrolled into view first.
        // Settling before mapToGlobal() makes the point match the position after the scroll.
        tab()->scrollArea()->ensureWidgetVisible(widget);
        settle();
        clickAt(widget->mapToGlobal(widget->rect().center()));
        settle();
    }
    // The row of today's list that shows the event, once the list shows it.
    QWidget* eventRow(const QString& title)
    {
        // The events arrive from the server some time after the window shows, so the list is
        // polled. The result is null if the row does not appear in time. A rebuild of the timeline
        // can replace the rows, so the pointer should be fetched again after one.
        QWidget* found = nullptr;
        spinUntil([&] {
            TodayCalendarSection* section = root().todayCalendarSection();
            for (QWidget* row : section->findChildren<QWidget*>(QStringLiteral("calendarEventRow"))) {
                found = row->accessibleName() == title && row->isVisible() ? row : found;
            }
            return found != nullptr;
        });
        return found;
    }
    // The title of the row right below the now line; empty when the line ends the list.
    QString rowBelowNowLine()
    {
        // The two failures return texts in angle brackets, so neither can be mistaken for the
        // empty result, which means that the line was found with no event below it.
        QWidget* list = root().todayCalendarSection()->findChild<QWidget*>(QStringLiteral("calendarEventsList"));
        if (list == nullptr) {
            return QStringLiteral("<no list>");
        }
        bool afterLine = false;
        // Follows the order of the layout and not the positions on screen. Rows before the line
        // are passed over, and the first row after it is the answer.
        for (int i = 0; i < list->layout()->count(); ++i) {
            QWidget* item = list->layout()->itemAt(i)->widget();
            // Layout items such as spacers have no widget.
            if (item == nullptr) {
                continue;
            }
            if (item->objectName() == QStringLiteral("calendarNowLine")) {
                afterLine = true;
            } else if (afterLine && item->objectName() == QStringLiteral("calendarEventRow")) {
                return item->accessibleName();
            }
        }
        return afterLine ? QString() : QStringLiteral("<no line>");
    }
    bool consentShownFor(const QString& name)
    {
        // Waits for both the visible sheet and the pending name, since a sheet alone could belong
        // to another recording.
        return spinUntil([&] {
            return root().presentedSheet() && root().presentedSheet()->isVisible()
                && state().pendingRecordingName == name;
        });
    }

    // Declared before the members below, so the time zone is in force while they are built and is
    // restored only after they are destroyed.
    ScopedTimeZone zone { "America/Los_Angeles" };
    CalendarTestHarness calendar;
    std::shared_ptr<FakeWorkspaceService> workspace = std::make_shared<FakeWorkspaceService>();
    windowedits::SessionMaker sessions { home.path() + QStringLiteral("/archive") };
    QList<std::shared_ptr<MeetingSession>> started;
    XTestKeyboard keyboard;
};

TEST_F(HomeTabDesktop, SignedOutNewPersonalNoteOpensTheConsentDialogForAQuickNote)
{
    const QDateTime at(QDate(2026, 3, 2), QTime(14, 5));
    ASSERT_TRUE(showHome(false));
    // The quick note's name is made from this clock when the button is pressed. Fixing it lets the
    // test build the same name with the same formatter, whatever time format the system uses.
    state().recordingNameClock = [at] { return at; };
    ASSERT_TRUE(tab()->disconnectedQuickActions()->isVisible());
    saveScreenshot(window().grab(), QStringLiteral("HomeTab-signed-out"));

    clickOn(tab()->newPersonalNoteButton());
    const QString name = QStringLiteral("Quick Note \u2014 ") + NoteDateFormatter::system().endText(at);
    ASSERT_TRUE(consentShownFor(name));
    EXPECT_TRUE(started.isEmpty()) << "nothing records before the dialog is answered";
    auto* start = root().presentedSheet()->findChild<QPushButton*>(QStringLiteral("startRecordingButton"));
    ASSERT_NE(start, nullptr);
    // The button lies in the sheet and not in the tab's scroll area, so it is clicked directly and
    // not through clickOn().
    clickAt(start->mapToGlobal(start->rect().center()));
    ASSERT_TRUE(spinUntil([this] { return started.size() == 1; }));
    EXPECT_EQ(started.first()->transcript().meetingName(), name);
}

TEST_F(HomeTabDesktop, TheGranolaSheetsDismissalRecountsAndTheAirtableSheetsDoesNot)
{
    // Atomic because the count can run on a thread of the background pool while the test reads it
    // here.
    std::atomic<int> counts = 0;
    ASSERT_TRUE(showHome(false));
    // Replaced only once the window is up, so that a count made while the tab opens is not
    // included.
    root().homeTab().granolaCounter = [&counts](const QString&) -> std::optional<int> {
        ++counts;
        return std::nullopt;
    };
    auto* row = tab()->importRow();
    EXPECT_EQ(row->granolaButton()->text(), QStringLiteral("Import from Granola"));

    clickOn(row->granolaButton());
    ASSERT_TRUE(spinUntil([this] { return dynamic_cast<GranolaImportView*>(root().presentedSheet()) != nullptr; }));
    EXPECT_TRUE(root().presentedSheet()->isVisible());
    QPushButton* cancel = root().presentedSheet()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    if (cancel == nullptr || !cancel->isVisible()) {
        // the sheet asks for the key at once: Escape closes it
        keyboard.tapKeysym(XK_Escape);
    } else {
        clickAt(cancel->mapToGlobal(cancel->rect().center()));
    }
    ASSERT_TRUE(spinUntil([this] { return root().presentedSheet() == nullptr; }));
    // The model's flag must fall with the sheet; it would otherwise still say that the import is
    // showing.
    EXPECT_FALSE(root().homeTab().showGranolaImport());
    // The recount starts after the dismissal and is not finished when the sheet goes, so it is
    // waited for.
    ASSERT_TRUE(spinUntil([&counts] { return counts == 1; }));

    clickOn(row->airtableButton());
    ASSERT_TRUE(spinUntil([this] { return dynamic_cast<AirtableImportView*>(root().presentedSheet()) != nullptr; }));
    keyboard.tapKeysym(XK_Escape);
    ASSERT_TRUE(spinUntil([this] { return root().presentedSheet() == nullptr; }));
    EXPECT_FALSE(root().homeTab().showAirtableImport());
    // A recount started by mistake would still be in the pool or in the event queue. Both are
    // emptied first, so the unchanged count of 1 means that none was started.
    BackgroundWork::pool()->waitForDone();
    settle();
    EXPECT_EQ(counts, 1);
}

TEST_F(HomeTabDesktop, StartAndJoinOpensTheConsentDialogForTheEventsTitle)
{
    // Set explicitly because the next test needs the opposite value: with the dialog on, a press
    // may only prepare the recording.
    UserDefaults::standard()->set(QStringLiteral("skipConsentDialog"), false);
    ASSERT_TRUE(showHome(true));
    QWidget* row = eventRow(weeklySync);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(tab()->disconnectedQuickActions()->isVisible());
    tab()->scrollArea()->ensureWidgetVisible(row);
    settle();
    saveScreenshot(window().grab(), QStringLiteral("HomeTab-signed-in"));

    auto* start = row->findChild<QAbstractButton*>(QStringLiteral("calendarEventStartButton"));
    ASSERT_NE(start, nullptr);
    // A button's text writes a literal ampersand as two, since a single one marks a shortcut key.
    // The pair is folded back before the comparison.
    EXPECT_EQ(
        QString(start->text()).replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("Start & Join"));
    clickOn(start);
    ASSERT_TRUE(consentShownFor(weeklySync));
    // The event itself is kept beside the name while the dialog is open, so its details are still
    // known once the user agrees.
    ASSERT_TRUE(state().pendingCalendarEvent.has_value());
    EXPECT_EQ(state().pendingCalendarEvent->title, weeklySync);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(workspace->openedURLs.isEmpty()) << "the link opens only once the recording runs";
}

TEST_F(HomeTabDesktop, WithTheConsentSkippedStartAndJoinRecordsTheEventAndOpensItsLink)
{
    // With the dialog skipped, the same press must start the recording at once, and no sheet may
    // appear.
    UserDefaults::standard()->set(QStringLiteral("skipConsentDialog"), true);
    ASSERT_TRUE(showHome(true));
    QWidget* row = eventRow(weeklySync);
    ASSERT_NE(row, nullptr);
    clickOn(row->findChild<QAbstractButton*>(QStringLiteral("calendarEventStartButton")));
    ASSERT_TRUE(spinUntil([this] { return started.size() == 1; }));
    EXPECT_EQ(started.first()->transcript().meetingName(), weeklySync);
    EXPECT_EQ(root().presentedSheet(), nullptr);
    // The link is opened after the recording has started, so it needs a wait of its own.
    ASSERT_TRUE(spinUntil([this] { return !workspace->openedURLs.isEmpty(); }));
    EXPECT_EQ(workspace->openedURLs, QList<QUrl> { QUrl(QStringLiteral("https://meet.google.com/wix-pvpt-njj")) });
}

TEST_F(HomeTabDesktop, ATypedAddressAndThePrimaryButtonHandTheRequestLinkToTheWorkspace)
{
    // Both routes carry the same subject and body and differ only in what precedes them. The texts
    // are written percent-encoded, with %20 for a space, because the opened links are compared in
    // fully encoded form.
    const QString body = QStringLiteral(
        "&body=Please%20allow-list%20this%20email%20address%20for%20Vornt%20Saffel%20calendar%20integration%3A%20"
        "jane.doe@example.com");
    const QString subject = QStringLiteral("Whitelist%20request%20for%20Vornt%20Saffel");
    ASSERT_TRUE(showHome(false));
    auto* field = homeChild<QLineEdit>("whitelistEmailField");
    auto* primary = homeChild<QPushButton>("whitelistPrimaryButton");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(primary, nullptr);
    // Stays disabled until the field holds an address, so an empty request can't be sent.
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_EQ(primary->text(), QStringLiteral("Send via Gmail"));

    // The key presses go to whatever has the focus, so the field is clicked before typing.
    clickOn(field);
    keyboard.typeText("jane.doe@example.com");
    // The typed keys come back through the X server as events, so the button is enabled a little
    // later and not when typeText() returns.
    ASSERT_TRUE(spinUntil([primary] { return primary->isEnabled(); }));
    clickOn(primary);
    ASSERT_TRUE(spinUntil([this] { return workspace->openedURLs.size() == 1; }));
    EXPECT_EQ(workspace->openedURLs.last().toString(QUrl::FullyEncoded),
        QStringLiteral("https://mail.google.com/mail/?view=cm&fs=1&to=allowlist@vorntsaffel.example&su=") + subject
            + body);

    // each press asks for the default mail application again: Thunderbird takes the mailto route
    workspace->defaultHandlerID = QStringLiteral("thunderbird.desktop");
    // The address is not typed again: the second press works from the text still in the field.
    clickOn(primary);
    ASSERT_TRUE(spinUntil([this] { return workspace->openedURLs.size() == 2; }));
    EXPECT_EQ(workspace->openedURLs.last().toString(QUrl::FullyEncoded),
        QStringLiteral("mailto:allowlist@vorntsaffel.example?subject=") + subject + body);
    EXPECT_EQ(field->text(), QStringLiteral("jane.doe@example.com")) << "the field keeps its text";
}

TEST_F(HomeTabDesktop, AThirtySecondStepOfTheClockMovesTheNowLinePastARow)
{
    ASSERT_TRUE(showHome(true));
    ASSERT_NE(eventRow(weeklySync), nullptr);
    // 08:59:45 in Los Angeles: the meeting at 09:00 has not started
    QDateTime now = calendar.now;
    TodayCalendarSection* section = root().todayCalendarSection();
    // The section takes its time from this function, so the test can move the time and rebuild by
    // hand instead of waiting for the timer.
    section->setClock([&now] { return now; });
    section->rebuildTimeline();
    settle();
    EXPECT_EQ(rowBelowNowLine(), weeklySync);
    QWidget* row = eventRow(weeklySync);
    auto* line = section->findChild<QWidget*>(QStringLiteral("calendarNowLine"));
    ASSERT_NE(line, nullptr);
    // rowBelowNowLine() proves the order in the layout; this proves that the line is also drawn
    // above the row. Both points are mapped to the section so that they can be compared.
    EXPECT_LT(line->mapTo(section, QPoint(0, 0)).y(), row->mapTo(section, QPoint(0, 0)).y());

    // what the section's 30 s tick does
    now = now.addSecs(TodayCalendarSection::timelineIntervalMs / 1000);
    // 08:59:45 plus 30 seconds is 09:00:15, so the meeting is now 15 seconds old and the line has
    // to move below it.
    section->rebuildTimeline();
    settle();
    EXPECT_EQ(rowBelowNowLine(), QString()) << "every event has started: the line ends the list";
    // The rebuild can replace the row and the line, so both are looked up again before their
    // positions are compared.
    row = eventRow(weeklySync);
    line = section->findChild<QWidget*>(QStringLiteral("calendarNowLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->mapTo(section, QPoint(0, 0)).y(), row->mapTo(section, QPoint(0, 0)).y());
    // The line may have moved out of the visible part of the tab, so it is scrolled into view for
    // the screenshot.
    tab()->scrollArea()->ensureWidgetVisible(line);
    settle();
    saveScreenshot(window().grab(), QStringLiteral("HomeTab-now-line-moved"));
}

} // namespace
