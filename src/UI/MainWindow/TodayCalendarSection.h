#pragma once
#include "Calendar/CalendarEvent.h"
#include "MainWindow/MeetingRootViewCalendar.h"
#include "MainWindow/MeetingRootViewWhitelist.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

class GoogleCalendarService;
class MeetingRootViewCalendar;
class MeetingWindowState;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class WorkspaceService;

// Today's calendar on the home tab: a header ("Today", the rule, and while connected the
// "Refresh calendar" button) over one of four contents, chosen from the calendar's connection
// and the loaded events (MeetingRootViewCalendar):
//   - signed out: "Connect to Calendar" with its "BETA" badge, the invite-only note, the notices
//     of an unconfigured build and of a failed sign-in, and the allow-list request (the e-mail
//     field with its primary button and the secondary route, MeetingRootViewWhitelist);
//   - loading: "Loading today's events…" (only the first load after connecting);
//   - no events: "No events today" / "No events to show" with the error, "Refresh", "Disconnect";
//   - events: the "wifi.slash" banner while the load reported an error, then the day's list
//     (CalendarEventRow, NowLineView) built for "now" and built anew every 30 s from the events
//     in memory (never a load).
// A row's Start asks the window state for a recording of the event (the consent dialog is the
// root view's). The section reads the calendar's connection whenever it redraws; it redraws after
// each change of the loaded state, of the connection and of the sign-in error. Main thread.
//
// Object names for tests: "todayCalendarSection", "todayCalendarHeader", "refreshCalendarButton",
// "calendarSignedOutPanel", "connectCalendarButton", "calendarBetaBadge", "calendarInviteNote",
// "calendarNotConfiguredNotice", "calendarAuthErrorNotice", "whitelistEmailField",
// "whitelistPrimaryButton", "whitelistSecondaryPrompt", "whitelistSecondaryButton",
// "calendarLoadingRow", "calendarNoEventsPanel", "calendarNoEventsTitle", "calendarNoEventsError",
// "calendarRefreshButton", "calendarDisconnectButton", "calendarErrorBanner", "calendarEventsList",
// "calendarEventRow" (each row; its "calendarEventTime", "calendarEventTitle",
// "calendarEventAttendees", "calendarEventCountdown", "calendarEventStartButton"), "calendarNowLine"
// (its "calendarNowLineTime"), "calendarDivider".
class TodayCalendarSection : public QWidget {
public:
    using Clock = std::function<QDateTime()>;
    using ShortTime = std::function<QString(const QDateTime&)>;

    // The list's time-dependent parts (past titles, countdowns, the now line) move on this often.
    static constexpr int timelineIntervalMs = 30'000;

    TodayCalendarSection(MeetingWindowState& state, GoogleCalendarService& calendar, WorkspaceService& workspace,
        QWidget* parent = nullptr);
    ~TodayCalendarSection() override;

    // Loads today's events into the section (the root view's loadTodayEvents(userInitiated:));
    // `done` runs on the main thread once the load has finished (at once when nothing is loaded,
    // e.g. signed out).
    void loadTodayEvents(bool userInitiated, std::function<void()> done = {});

    // ---- Clock seam ------------------------------------------------------------------------------
    // "now" of the list (the system clock by default). The list is built for it when it is shown
    // and again on every tick of `timelineTimer()` (every timelineIntervalMs while the events
    // show). A test moves its clock and calls `rebuildTimeline()`, which is what a tick does.
    void setClock(Clock now);
    QDateTime now() const;
    void rebuildTimeline();
    QTimer* timelineTimer() const { return timelineTimer_; }
    // The short time style of the rows and the now line (the locale's, NoteDateFormatter).
    void setShortTime(ShortTime shortTime);

    // The loaded state (the root view's todayEvents, todayEventsLoaded, todayEventsError).
    MeetingRootViewCalendar& calendarState() const { return *model_; }
    // The allow-list field's text (the root view's whitelistEmail); kept across redraws.
    QString whitelistEmail() const;

private:
    void rebuild();
    QWidget* makeHeader();
    QWidget* makeSignedOutPanel();
    QWidget* makeLoadingRow();
    QWidget* makeNoEventsPanel();
    QWidget* makeEventsContent();
    // The signed-out panel's notices and allow-list labels (the default mail application probed).
    void updateSignedOutNotices();
    void applyWhitelistLabels(const MeetingRootViewWhitelist::Labels& labels);
    void sendWhitelistRequest(bool primary);
    void refreshCalendar();

    MeetingWindowState* state_;
    GoogleCalendarService* calendar_;
    WorkspaceService* workspace_;
    MeetingRootViewCalendar* model_;
    Clock clock_;
    ShortTime shortTime_;
    QString whitelistEmail_;

    QVBoxLayout* column_;
    QWidget* header_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* listHolder_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLineEdit* emailField_ = nullptr;
    QPushButton* primaryWhitelistButton_ = nullptr;
    QLabel* secondaryWhitelistPrompt_ = nullptr;
    QPushButton* secondaryWhitelistButton_ = nullptr;
    QLabel* notConfiguredNotice_ = nullptr;
    QLabel* authErrorNotice_ = nullptr;
    QTimer* timelineTimer_;
    // What the list shows now and the error banner above it: a rebuild that would show the same
    // leaves the rows in place, so a row under the pointer is never swapped for its twin.
    struct ShownTimeline {
        QList<CalendarEvent> events;
        QList<MeetingRootViewCalendar::ListItem> items;
        QStringList texts;
        QList<bool> past;
        // the shade of orange its rows were drawn in (the skin's)
        QColor orange;
        friend bool operator==(const ShownTimeline&, const ShownTimeline&) = default;
    };
    std::optional<ShownTimeline> shownTimeline_;
    std::optional<QString> shownEventsError_;
};
