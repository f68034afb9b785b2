// Today's calendar section as the user meets it: the served day with its rows, badges and now
// line, a Start that asks for consent, the clock moving the line, the banner and error states with
// Refresh and Disconnect, and the signed-out panel with its allow-list request, all driven with
// real pointer and key input.
#include "UI/MainWindow/TodayCalendarSection.h"

#include "App/AppSettings.h"
#include "App/AppTheme.h"
#include "DarkPalette.h"
#include "MainWindow/MeetingRootViewCalendar.h"
#include "PictureContrast.h"
#include "Support/UserDefaults.h"
#include "TodayCalendarSectionRig.h"
#include "UI/Components/ContrastRatio.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Screenshots.h"
#include "UI/ThemeColors.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/XTestPointer.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Waits out the double-click interval first, since two presses close together on one spot would
// arrive as a double click. The press goes to the widget's centre in screen coordinates, so the
// widget must be visible and uncovered. Events are handled before returning, but results that
// depend on a server still need spinUntil.
void clickOn(QWidget* widget)
{
    xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
    clickAt(widget->mapToGlobal(widget->rect().center()));
    xtestpointer::pumpEvents(50);
    drainEvents();
}

// Reads the palette's text role, not painted pixels, so it suits labels coloured through their
// palette. The contrast tests further down measure the picture instead.
QColor textColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

// The event most tests follow. In the served day it starts at 16:00 UTC, and rows are looked up by
// this title.
const QString weeklySync = QStringLiteral("Weekly sync (synthetic)");

// A warning or an error keeps its hue (a shade of it may be darker or lighter to read).
::testing::AssertionResult isShadeOf(const QColor& shown, const QColor& hue)
{
    // Hues run from 0 to 1, so 0.02 allows about 7 degrees of the colour circle, whatever the
    // lightness. Qt gives a grey the hue -1, so a text that lost its colour fails.
    if (std::abs(shown.hslHueF() - hue.hslHueF()) < 0.02) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << shown.name().toStdString() << " is not a shade of "
                                         << hue.name().toStdString();
}

} // namespace

TEST(MeetingRootViewCalendar, ListsTheServedDayAndStartAndJoinAsksForConsentForTheEvent)
{
    calendarsection::Rig rig;
    rig.connectAccount();
    TodayCalendarSection& section = rig.show();
    // Checked before load() is called, as the loading row gives way to the list once the events
    // are there.
    ASSERT_NE(rig.find(QStringLiteral("calendarLoadingRow")), nullptr) << "the first load shows the loading row";
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("calendarLoadingText"))->text(),
        QStringLiteral("Loading today's events\u2026"));
    ASSERT_TRUE(rig.load());

    // Each "—" is the divider between two entries: four events and the now line make five entries,
    // with four dividers nine strings. The all-day event comes first, and the now line stands
    // directly before the event about to start.
    EXPECT_THAT(rig.listShown(),
        ElementsAre("Test Event 3", "—", "Tennis with Beth", "—", "Test Event 1", "—", "now", "—", weeklySync));
    EXPECT_TRUE(rig.find<QToolButton>(QStringLiteral("refreshCalendarButton"))->isVisible());
    EXPECT_EQ(
        rig.find<QToolButton>(QStringLiteral("refreshCalendarButton"))->toolTip(), QStringLiteral("Refresh calendar"));

    QWidget* sync = rig.row(weeklySync);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->findChild<QLabel*>(QStringLiteral("calendarEventCountdown"))->text(), QStringLiteral("in 2m"));
    EXPECT_EQ(sync->findChild<QLabel*>(QStringLiteral("calendarEventAttendees"))->text(), QStringLiteral("4 people"));
    // Only the first four characters are compared, which leaves the rest of the time text open.
    // The start at 16:00 UTC reads 9:00 here, so the times shown are seven hours behind UTC.
    EXPECT_EQ(sync->findChild<QLabel*>(QStringLiteral("calendarEventTime"))->text().left(4), QStringLiteral("9:00"));
    auto* start = sync->findChild<QPushButton*>(QStringLiteral("calendarEventStartButton"));
    ASSERT_NE(start, nullptr);
    // Qt reads a single ampersand in a button's text as marking a shortcut letter, so the text has
    // to escape it. The accessible name is what carries the plain words, and is compared for that
    // reason.
    EXPECT_EQ(start->accessibleName(), QStringLiteral("Start & Join"));
    EXPECT_TRUE(QKeySequence::mnemonic(start->text()).isEmpty()) << "the ampersand is shown, not a shortcut letter";

    QWidget* allDay = rig.row(QStringLiteral("Test Event 3"));
    EXPECT_EQ(allDay->findChild<QLabel*>(QStringLiteral("calendarEventTime"))->text(), QStringLiteral("All day"));
    // An all-day event has no start button and no countdown at all; the children are absent, not
    // hidden, so code that looks them up in a row must expect null.
    EXPECT_EQ(allDay->findChild<QPushButton*>(QStringLiteral("calendarEventStartButton")), nullptr);
    EXPECT_EQ(allDay->findChild<QLabel*>(QStringLiteral("calendarEventCountdown")), nullptr);

    QWidget* tennis = rig.row(QStringLiteral("Tennis with Beth"));
    // One attendee takes the singular, where the row above has "4 people".
    EXPECT_EQ(tennis->findChild<QLabel*>(QStringLiteral("calendarEventAttendees"))->text(), QStringLiteral("1 person"));
    EXPECT_EQ(tennis->findChild<QPushButton*>(QStringLiteral("calendarEventStartButton"))->accessibleName(),
        QStringLiteral("Start"));
    // Both titles are compared with the section's own palette, so the check holds under whatever
    // palette the desktop has.
    EXPECT_EQ(textColor(tennis->findChild<QWidget*>(QStringLiteral("calendarEventTitle"))),
        section.palette().color(QPalette::PlaceholderText))
        << "ended: secondary";
    EXPECT_EQ(textColor(sync->findChild<QWidget*>(QStringLiteral("calendarEventTitle"))),
        section.palette().color(QPalette::WindowText));
    saveScreenshot(rig.window->grab(), QStringLiteral("today-calendar-events"));

    clickOn(start);
    EXPECT_TRUE(rig.state.showConsentDialog());
    EXPECT_EQ(rig.state.pendingRecordingName, weeklySync);
    // Asserted before the event is read, since reading an empty optional is undefined. The event
    // is handed over whole, with its meeting link, while the consent dialog is still open.
    ASSERT_TRUE(rig.state.pendingCalendarEvent.has_value());
    EXPECT_EQ(rig.state.pendingCalendarEvent->meetLink, QStringLiteral("https://meet.google.com/wix-pvpt-njj"));
}

TEST(MeetingRootViewCalendar, AThirtySecondStepOfTheClockMovesTheNowLinePastTheStartingRow)
{
    calendarsection::Rig rig;
    rig.connectAccount();
    // Fifteen seconds before the 16:00 start. The clock is set before the section is shown, so the
    // first list is already built for this time.
    rig.clock = QDateTime(QDate(2015, 5, 7), QTime(15, 59, 45), Qt::UTC);
    TodayCalendarSection& section = rig.show();
    ASSERT_TRUE(rig.load());
    // The timer is only checked for its interval and for running. The step itself is made by
    // calling rebuildTimeline(), which spares the test a real wait of thirty seconds.
    EXPECT_EQ(section.timelineTimer()->interval(), TodayCalendarSection::timelineIntervalMs);
    EXPECT_TRUE(section.timelineTimer()->isActive());
    // Skips the six strings for the three earlier events and their dividers, which the step does
    // not change; the now line, a divider and the starting event remain.
    EXPECT_THAT(rig.listShown().mid(6), ElementsAre("now", "—", weeklySync));
    EXPECT_EQ(rig.row(weeklySync)->findChild<QLabel*>(QStringLiteral("calendarEventCountdown"))->text(),
        QStringLiteral("in <1m"));

    // Now 16:00:15, past the start. The event ends at 16:30, so 29 minutes and 45 seconds are
    // left, and the countdown drops the seconds: "ends in 29m".
    rig.clock = rig.clock.addSecs(30);
    section.rebuildTimeline();
    drainEvents();
    EXPECT_THAT(rig.listShown().mid(6), ElementsAre(weeklySync, "—", "now"));
    EXPECT_EQ(rig.row(weeklySync)->findChild<QLabel*>(QStringLiteral("calendarEventCountdown"))->text(),
        QStringLiteral("ends in 29m"));
    // The count is still one request for each listed calendar, all of them from the load above.
    EXPECT_EQ(rig.eventRequests(), calendarsection::listedCalendars.size()) << "the step loads nothing";
}

// A reload that brings the same events (the home tab loads again when it shows) leaves the rows
// as they are: a row the pointer is on is never swapped for its twin, which lost the click on its
// button (and left a test holding a deleted row).
TEST(MeetingRootViewCalendar, AReloadThatBringsTheSameEventsKeepsItsRows)
{
    calendarsection::Rig rig;
    rig.connectAccount();
    rig.clock = QDateTime(QDate(2015, 5, 7), QTime(15, 59, 45), Qt::UTC);
    TodayCalendarSection& section = rig.show();
    ASSERT_TRUE(rig.load());
    // A QPointer turns null when its widget is deleted, so the test can tell a kept row from a
    // replaced one without touching freed memory.
    const QPointer<QWidget> sync = rig.row(weeklySync);
    ASSERT_FALSE(sync.isNull());

    // the second load of the minute, from the service's cache, as the home tab's is
    ASSERT_TRUE(rig.load(true));
    EXPECT_FALSE(sync.isNull());
    // The row being alive is not enough: it could linger while the list shows a new one. The
    // lookup has to find the very same widget.
    EXPECT_EQ(rig.row(weeklySync), sync.data()) << "the same row";

    // a step of the clock that changes what the list shows draws it anew
    rig.clock = rig.clock.addSecs(30);
    // The step crosses the 16:00 start, so both the countdown and the place of the now line
    // change, and the old row cannot stay.
    section.rebuildTimeline();
    drainEvents();
    // Holds whether the old row is already deleted or still waiting for it. Once deleted, the
    // pointer is null, so a new row placed at the same address cannot be taken for the old one.
    EXPECT_NE(rig.row(weeklySync), sync.data());
    EXPECT_THAT(rig.listShown().mid(6), ElementsAre(weeklySync, "—", "now"));
}

TEST(MeetingRootViewCalendar, AnUnreadableCalendarListShowsTheBannerAboveThePrimaryCalendar)
{
    calendarsection::Rig rig;
    rig.connectAccount();
    // Only the list of calendars fails. The events of the primary calendar have a route of their
    // own and still answer, which is the case the section has to fall back to.
    rig.server.setRoute(calendarsection::listPath, CalendarTestHarness::reply(500, "{}"));
    rig.server.setRoute(calendarsection::eventsPath(QStringLiteral("primary")),
        CalendarTestHarness::reply(200, CalendarTestHarness::fixture("gcal-events-list.json")));
    rig.show();
    ASSERT_TRUE(rig.load());
    QWidget* banner = rig.find(QStringLiteral("calendarErrorBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    // The label's picture cannot be compared by name, so the symbol is read from the property kept
    // beside it.
    EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("calendarErrorBannerSymbol"))->property("symbol").toString(),
        QStringLiteral("wifi.slash"));
    // Just the fixed opening is compared, leaving the reason inside the brackets open.
    EXPECT_THAT(banner->findChild<QLabel*>(QStringLiteral("calendarErrorBannerText"))->text().toStdString(),
        StartsWith("Couldn't list calendars ("));
    QWidget* list = rig.find(QStringLiteral("calendarEventsList"));
    // Both positions are mapped to the window, because y values relative to different parents
    // could not be compared. The smaller y is the higher one.
    EXPECT_LT(banner->mapTo(rig.window.get(), QPoint()).y(), list->mapTo(rig.window.get(), QPoint()).y());
    // Five entries and four dividers, as many as when every listed calendar is served.
    EXPECT_EQ(rig.listShown().size(), 9);
}

TEST(MeetingRootViewCalendar, NoReadableCalendarShowsTheErrorInRedThenRefreshAndDisconnectWork)
{
    calendarsection::Rig rig;
    rig.connectAccount();
    // The calendars all answer with an error, so unlike the banner case there is no event to show,
    // and the error takes the place of the list.
    rig.serveEveryCalendar(CalendarTestHarness::reply(500, "{}"));
    rig.show();
    ASSERT_TRUE(rig.load());
    // The title tells a failed day from an empty one: "No events to show" here, "No events today"
    // further down, where the calendars answer with no items.
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("calendarNoEventsTitle"))->text(), QStringLiteral("No events to show"));
    auto* error = rig.find<QLabel>(QStringLiteral("calendarNoEventsError"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_TRUE(isShadeOf(textColor(error), ThemeColors::systemRed()));
    // The error can be selected with the mouse, so a user can copy it.
    EXPECT_TRUE(error->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    saveScreenshot(rig.window->grab(), QStringLiteral("today-calendar-error"));

    // the calendars answer again: Refresh fetches past the minute's cache
    rig.serveFixtureDay();
    // Taken after the failed load, so that the sums below count only what the clicks ask for.
    const qsizetype before = rig.eventRequests();
    clickOn(rig.find(QStringLiteral("calendarRefreshButton")));
    // The list does not exist yet, so each round of the wait looks it up anew.
    ASSERT_TRUE(spinUntil([&rig] { return rig.find(QStringLiteral("calendarEventsList")) != nullptr; }, 20s));
    EXPECT_EQ(rig.eventRequests(), before + calendarsection::listedCalendars.size());
    EXPECT_EQ(rig.listShown().size(), 9);

    // the header's refresh asks again too, the list staying on screen meanwhile
    clickOn(rig.find(QStringLiteral("refreshCalendarButton")));
    // Checked right after the click and before the wait for replies, since a list that was cleared
    // and filled again would look the same later.
    EXPECT_NE(rig.find(QStringLiteral("calendarEventsList")), nullptr);
    // Counted from the same start: one round of requests for the first Refresh and one for the
    // header's. The wait also lets that second round reach the server before the routes change
    // below.
    ASSERT_TRUE(
        spinUntil([&] { return rig.eventRequests() == before + 2 * calendarsection::listedCalendars.size(); }, 20s));

    // no events at all: Disconnect shows the signed-out panel at once
    rig.serveEveryCalendar(CalendarTestHarness::reply(200, R"({"items": []})"));
    clickOn(rig.find(QStringLiteral("refreshCalendarButton")));
    ASSERT_TRUE(spinUntil([&rig] { return rig.find(QStringLiteral("calendarNoEventsTitle")) != nullptr; }, 20s));
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("calendarNoEventsTitle"))->text(), QStringLiteral("No events today"));
    // An empty day is not a failure, so the error label is absent and not merely blank.
    EXPECT_EQ(rig.find(QStringLiteral("calendarNoEventsError")), nullptr);
    clickOn(rig.find(QStringLiteral("calendarDisconnectButton")));
    // Looked up without a wait: the panel has to be there as soon as the click is handled, with no
    // server reply needed.
    ASSERT_NE(rig.find(QStringLiteral("calendarSignedOutPanel")), nullptr);
    EXPECT_TRUE(rig.find(QStringLiteral("calendarSignedOutPanel"))->isVisible());
    EXPECT_FALSE(rig.service->isSignedIn());
    // The header's button stays in the window and is only hidden, so it is tested by visibility
    // and not for null.
    EXPECT_FALSE(rig.find(QStringLiteral("refreshCalendarButton"))->isVisible());
}

TEST(MeetingRootViewCalendar, SignedOutAndUnconfiguredTheAllowListRequestStillWorks)
{
    calendarsection::Rig rig;
    rig.unconfigure();
    // With this mail application the panel offers it first and Gmail second, which the labels
    // below show.
    rig.workspace.defaultHandlerID = QStringLiteral("thunderbird.desktop");
    TodayCalendarSection& section = rig.show();
    // Loading while signed out still completes with success; the empty list of store calls then
    // shows that it ended without looking for credentials.
    ASSERT_TRUE(rig.load());
    EXPECT_TRUE(rig.store->callsSnapshot().empty()) << "signed out: no keyring read";
    EXPECT_FALSE(rig.find(QStringLiteral("refreshCalendarButton"))->isVisible());
    auto* connect = rig.find<QPushButton>(QStringLiteral("connectCalendarButton"));
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->text(), QStringLiteral("Connect to Calendar"));
    // The button stays visible but cannot be pressed, and the notice below gives the reason. The
    // allow-list request does not depend on that configuration.
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("calendarBetaBadge"))->text(), QStringLiteral("BETA"));
    auto* notice = rig.find<QLabel>(QStringLiteral("calendarNotConfiguredNotice"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Google Calendar OAuth is not configured in this build."));
    EXPECT_TRUE(isShadeOf(textColor(notice), ThemeColors::systemOrange()));
    // The two notices are separate labels. The one for a failed sign-in exists from the start and
    // stays hidden, as no sign-in was tried.
    EXPECT_FALSE(rig.find(QStringLiteral("calendarAuthErrorNotice"))->isVisible());

    auto* field = rig.find<QLineEdit>(QStringLiteral("whitelistEmailField"));
    auto* primary = rig.find<QPushButton>(QStringLiteral("whitelistPrimaryButton"));
    auto* secondary = rig.find<QPushButton>(QStringLiteral("whitelistSecondaryButton"));
    EXPECT_EQ(primary->text(), QStringLiteral("Request whitelist"));
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("whitelistSecondaryPrompt"))->text(), QStringLiteral("Prefer Gmail?"));
    EXPECT_EQ(secondary->text(), QStringLiteral("Send via Gmail in browser"));
    // Neither route can be taken while the address field is empty.
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_FALSE(secondary->isEnabled());

    XTestKeyboard keyboard;
    clickOn(field);
    // Typed keys go to whichever widget has the focus, so typing before the field has it would
    // lose letters.
    ASSERT_TRUE(spinUntil([field] { return field->hasFocus(); }));
    keyboard.typeText("me+tag@example.com");
    // The keys come through the display server one after another, so the full text has to be
    // awaited before the buttons are judged.
    ASSERT_TRUE(spinUntil([field] { return field->text() == QStringLiteral("me+tag@example.com"); }));
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_EQ(section.whitelistEmail(), QStringLiteral("me+tag@example.com"));
    saveScreenshot(rig.window->grab(), QStringLiteral("today-calendar-signed-out"));

    // the mail application changed meanwhile: the press asks again and takes the web route
    rig.workspace.defaultHandlerID = QStringLiteral("org.gnome.Evolution.desktop");
    // The panel was built for the earlier mail application, so its label still reads "Request
    // whitelist". The press must go by the application set now, not by that label.
    clickOn(primary);
    ASSERT_EQ(rig.workspace.openedURLs.size(), 1);
    // Compared in fully encoded form to make the plus sign visible: it has to be sent as %2B,
    // because a bare plus in a web query is commonly read as a space and would change the address.
    EXPECT_EQ(rig.workspace.openedURLs[0].toString(QUrl::FullyEncoded),
        QStringLiteral(
            "https://mail.google.com/mail/?view=cm&fs=1&to=allowlist@vorntsaffel.example"
            "&su=Whitelist%20request%20for%20Vornt%20Saffel&body=Please%20allow-list%20this%20email%20address%20"
            "for%20Vornt%20Saffel%20calendar%20integration%3A%20me%2Btag@example.com"));
    // The two routes have changed places: Gmail is now the first button and the mail application
    // the second.
    EXPECT_EQ(primary->text(), QStringLiteral("Send via Gmail"));
    EXPECT_EQ(secondary->text(), QStringLiteral("Try default mail app"));
    // Takes the other route with the same subject, body and escaped plus sign, so the two links
    // differ only in how they are addressed.
    clickOn(secondary);
    ASSERT_EQ(rig.workspace.openedURLs.size(), 2);
    EXPECT_EQ(rig.workspace.openedURLs[1].toString(QUrl::FullyEncoded),
        QStringLiteral("mailto:allowlist@vorntsaffel.example?subject=Whitelist%20request%20for%20Vornt%20Saffel"
                       "&body=Please%20allow-list%20this%20email%20address%20for%20Vornt%20Saffel%20calendar%20"
                       "integration%3A%20me%2Btag@example.com"));
    EXPECT_EQ(field->text(), QStringLiteral("me+tag@example.com")) << "the field keeps its text";

    // a load while signed out keeps the panel and the typed address
    ASSERT_TRUE(rig.load());
    // The same widget and not just equal text: a rebuilt panel would take the cursor and focus
    // from someone who is typing.
    EXPECT_EQ(rig.find<QLineEdit>(QStringLiteral("whitelistEmailField")), field);
    EXPECT_EQ(field->text(), QStringLiteral("me+tag@example.com"));
}

TEST(MeetingRootViewCalendar, AFailedSignInShowsItsReasonInOrange)
{
    calendarsection::Rig rig;
    // The browser refuses to open, so the sign-in fails before any account is involved.
    rig.browserOpens = false;
    rig.show();
    auto* connect = rig.find<QPushButton>(QStringLiteral("connectCalendarButton"));
    // This rig stays configured, so the button can be pressed and the other orange notice is
    // hidden.
    ASSERT_TRUE(connect->isEnabled());
    EXPECT_FALSE(rig.find(QStringLiteral("calendarNotConfiguredNotice"))->isVisible());
    clickOn(connect);
    auto* notice = rig.find<QLabel>(QStringLiteral("calendarAuthErrorNotice"));
    // The failure may arrive after clickOn() has returned, so the notice is awaited before its
    // text is read.
    ASSERT_TRUE(spinUntil([notice] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), rig.service->authErrorText());
    EXPECT_FALSE(notice->text().isEmpty());
    EXPECT_TRUE(isShadeOf(textColor(notice), ThemeColors::systemOrange()));
}

// Every orange and red text of the section, measured on the window's picture: the notices of the
// signed-out panel, the error of a day no calendar could be read for, and on a served day the
// countdowns, the start buttons and the now line; on a light and on a dark desktop palette.
TEST(MeetingRootViewCalendar, ItsOrangeAndRedTextsReadOnALightAndADarkDesktopPalette)
{
    // Each value is a state of the section in which other coloured texts appear; the switch below
    // prepares the rig for it.
    enum class Shown { unconfigured, failedSignIn, unreadableDay, servedDay };
    struct Case {
        const char* name;
        Shown shown;
        QStringList texts;
    };
    const QList<Case> cases {
        { "unconfigured", Shown::unconfigured, { QStringLiteral("calendarNotConfiguredNotice") } },
        { "failed-sign-in", Shown::failedSignIn, { QStringLiteral("calendarAuthErrorNotice") } },
        { "unreadable-day", Shown::unreadableDay, { QStringLiteral("calendarNoEventsError") } },
        { "served-day", Shown::servedDay,
            { QStringLiteral("calendarEventCountdown"), QStringLiteral("calendarEventStartButton"),
                QStringLiteral("calendarNowLineTime") } },
    };
    // Two palettes and four states give eight windows, each with its own rig and a name such as
    // "served-day-dark" for its trace and picture.
    for (const bool darkDesktop : { false, true }) {
        for (const Case& c : cases) {
            const QString name
                = QLatin1String(c.name) + (darkDesktop ? QStringLiteral("-dark") : QStringLiteral("-light"));
            SCOPED_TRACE(name.toStdString());
            // Declared before the rig so that the palette is in force when the window is made, and
            // is given back only after the window is gone, as locals are destroyed in reverse
            // order.
            std::optional<darkpalette::Scoped> dark;
            if (darkDesktop) {
                dark.emplace();
            }
            calendarsection::Rig rig;
            // Accounts, routes and the browser's answer are all set before the section is shown,
            // so its first state is already the wanted one.
            switch (c.shown) {
            case Shown::unconfigured:
                rig.unconfigure();
                break;
            case Shown::failedSignIn:
                rig.browserOpens = false;
                break;
            case Shown::unreadableDay:
                rig.connectAccount();
                rig.serveEveryCalendar(CalendarTestHarness::reply(500, "{}"));
                break;
            case Shown::servedDay:
                rig.connectAccount();
                break;
            }
            rig.show();
            // A failed sign-in needs a real press on the shown button; the other states are
            // reached by loading.
            if (c.shown == Shown::failedSignIn) {
                clickOn(rig.find(QStringLiteral("connectCalendarButton")));
            } else {
                ASSERT_TRUE(rig.load());
            }
            // Waiting for the first text is enough: where a case names several, they belong to the
            // same served list.
            ASSERT_TRUE(spinUntil([&] {
                const QWidget* first = rig.find(c.texts.first());
                return first != nullptr && first->isVisible();
            }));
            drainEvents();
            const QImage shot = rig.window->grab().toImage();
            EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(shot), QStringLiteral("today-calendar-contrast-") + name));
            // The picture is in device pixels and widget positions are not. On a display with
            // ratio 2, a window 400 wide gives a picture 800 wide, and a label at x 30 is measured
            // from x 60.
            const double scale = shot.width() / double(rig.window->width());
            for (const QString& text : c.texts) {
                // Names repeat from row to row, so every widget with the name is measured and not
                // just the first one found.
                const QList<QWidget*> shown = rig.section->findChildren<QWidget*>(text);
                ASSERT_FALSE(shown.isEmpty()) << text.toStdString();
                for (const QWidget* widget : shown) {
                    const QRect area(widget->mapTo(rig.window.get(), QPoint(0, 0)) * scale, widget->size() * scale);
                    // A text reaching beyond the picture, cut off by the window's edge for
                    // instance, would be measured in part only, so it stops the test.
                    ASSERT_TRUE(shot.rect().contains(area)) << text.toStdString();
                    // 4.5 to 1 is the least contrast that the WCAG accessibility guidelines accept
                    // at level AA for text of normal size.
                    EXPECT_GE(picturecontrast::strongestOnCommonest(shot, area), 4.5)
                        << text.toStdString() << " drawn in "
                        << widget->palette().color(QPalette::WindowText).name().toStdString();
                }
            }
        }
    }
}

// A change of skin repaints the window: the served day's rows are made again in the orange that
// reads on the new skin's surfaces (windows95's grey needs a darker shade than the desktop's).
TEST(MeetingRootViewCalendar, TheListsOrangeFollowsAChangeOfSkin)
{
    calendarsection::Rig rig;
    rig.connectAccount();
    rig.show();
    ASSERT_TRUE(rig.load());
    // Takes a new picture and looks the badge up again on each call, because the change of skin
    // replaces the rows and a badge kept from before could be gone.
    const auto countdownShade = [&] {
        // the text's core: the pixel of the badge farthest from the list's own colour
        const QImage shot = rig.window->grab().toImage();
        const double scale = shot.width() / double(rig.window->width());
        auto* badge = rig.find<QLabel>(QStringLiteral("calendarEventCountdown"));
        const QRect area(badge->mapTo(rig.window.get(), QPoint(0, 0)) * scale, badge->size() * scale);
        // One pixel in from the corner is taken as the background, so the badge's text must not
        // reach that far.
        const QColor ground = shot.pixelColor(area.topLeft() + QPoint(1, 1));
        QColor core = ground;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // The search starts at the background itself, a ratio of 1, so the first differing
                // pixel wins over it. Smoothed edges are mixtures with the background and contrast
                // less, so the pixel left at the end has the text's full colour.
                if (ContrastRatio::between(shot.pixelColor(x, y), ground) > ContrastRatio::between(core, ground)) {
                    core = shot.pixelColor(x, y);
                }
            }
        }
        return core;
    };
    const QColor grey = ThemeColors::color(AppTheme::resolve(QStringLiteral("windows95")).windowBackground());
    // Secures the premise: if the desktop's shade already read well on this grey, the check after
    // the change would pass without the rows having changed.
    EXPECT_LT(ContrastRatio::between(countdownShade(), grey), 4.5) << "the desktop's shade is too light on it";

    UserDefaults::standard()->set(AppSettings::Keys::appTheme, QStringLiteral("windows95"));
    // the window's repaint, then the rows made again
    rig.window->grab();
    // Measuring before these events are handled could still find the old rows in their old shade.
    drainEvents();
    const QColor shade = countdownShade();
    EXPECT_GE(ContrastRatio::between(shade, grey), 4.5) << shade.name().toStdString();
    // Contrast alone would also accept black, so the darker shade must still be orange.
    EXPECT_TRUE(isShadeOf(shade, ThemeColors::systemOrange()));
}
