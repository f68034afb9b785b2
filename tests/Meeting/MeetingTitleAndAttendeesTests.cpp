// A recording's title and attendees from the calendar, window titles and window text, on a fake
// calendar, fake running applications and a fake text recognizer behind the real window-text
// service; timers fired by hand.
#include "MeetingSessionTestRig.h"

#include "Context/FrontmostWindowOCRService.h"
#include "Context/OCRRequestFactory.h"
#include "Platform/DesktopPlatform.h"
#include "Support/BackgroundWork.h"
#include "support/FakeRunningApplications.h"
#include "support/FakeTextRecognizer.h"
#include "support/FakeWindowCaptureService.h"

#include <QThreadPool>

namespace {

using namespace std::chrono_literals;

const QString zoomID = QStringLiteral("us.zoom.xos");
const QString firefoxID = QStringLiteral("org.mozilla.firefox");
// The two process ids differ so that the recorded title reads and activations, which are lists of
// pids, show which application was meant.
constexpr qint64 zoomPid = 11;
constexpr qint64 firefoxPid = 22;

// Builds an event whose count agrees with its attendee list. The id is the same in each event made
// here, so tests tell events apart by title and attendees.
CalendarEvent calendarEvent(const QString& title, QList<MeetingAttendee> attendees)
{
    CalendarEvent event;
    event.id = QStringLiteral("evt-1");
    event.title = title;
    event.attendees = std::move(attendees);
    // The count comes from the event's own list, because the parameter was moved from on the line
    // above.
    event.attendeeCount = int(event.attendees.size());
    return event;
}

// Flattens the attendees to one string each, with the declined flag as a suffix. The suffix
// matches the wording expected in the note, so the calendar cases can join this list with commas
// and look for it on the note's attendee line.
QStringList attendeeNames(const MeetingTranscript& transcript)
{
    QStringList names;
    for (const auto& attendee : transcript.attendees()) {
        names << attendee.name + (attendee.declined ? QStringLiteral(" (declined)") : QString());
    }
    return names;
}

class MeetingTitleAndAttendees : public MeetingSessionRig {
protected:
    MeetingTitleAndAttendees() { DesktopPlatform::install({}); }

    // Wires the fakes into the rig's options. The callbacks capture the fixture and read its
    // fields when they are called, and the fakes are shared pointers, so a test can change the
    // calendar, titles or window text after the session was made.
    MeetingSession::Options titleOptions(std::optional<DetectedMeeting> detected = std::nullopt)
    {
        auto o = options();
        o.detectedMeeting = std::move(detected);
        o.runningApplications = apps;
        o.calendar = MeetingCalendarSource {
            [this] {
                ++signedInChecks;
                return signedIn;
            },
            [this] {
                ++eventRequests;
                // A held promise wins over currentEvent: the session gets a future that stays
                // pending until the test adds a result and finishes it. Otherwise the answer is
                // ready at once, with the value currentEvent has at the time of the request.
                if (heldEvent) {
                    return heldEvent->future();
                }
                return QtFuture::makeReadyFuture(currentEvent);
            },
        };
        o.windowTextService = FrontmostWindowOCRService::lineByLine(windowCapture, OCRRequestFactory(recognizer));
        // Collects what goes to the sensitive channel separately from console, so tests can check
        // that names and window text appear here only. A line in a category other than ocr fails
        // the test.
        o.sensitiveLogger = [this](DebugLogCategory category, const QString& line) {
            EXPECT_EQ(category, DebugLogCategory::ocr);
            sensitive << line;
        };
        return o;
    }

    // Makes a session, runs it until it is active and lets the start's background answers arrive.
    // The refresh timers stay unfired, so window titles and window text have not been looked at by
    // a refresh yet.
    MeetingSession& startSession(std::optional<DetectedMeeting> detected = std::nullopt, const QString& rename = {})
    {
        auto& s = make(QStringLiteral("Weekly sync"), titleOptions(std::move(detected)));
        // The rename must come before start, so that the session already has the user's name when
        // calendar and window titles are considered. An empty string leaves 'Weekly sync'.
        if (!rename.isEmpty()) {
            s.transcript().setMeetingName(rename);
        }
        s.start();
        // An expectation and not an assertion, because gtest's ASSERT macros return without a
        // value and this function returns a reference.
        EXPECT_TRUE(spinUntil([&] { return s.isActive(); }));
        settle();
        return s;
    }

    // Runs what the desktop reads, the window text and their main-thread answers to their end.
    static void settle()
    {
        // One round is not enough: an answer delivered by drainEvents can start more background
        // work, whose own answer needs another pass. Each round waits for both pools before it
        // handles the events they posted. Three rounds cover the chains in these tests; a longer
        // chain would need more. Hand-fired timers are not advanced here.
        for (int i = 0; i < 3; ++i) {
            BackgroundWork::pool()->waitForDone();
            FrontmostWindowOCRService::executor()->waitForDone();
            drainEvents();
        }
    }

    // One refresh timer (3, 15, 30 or 60 s) to its end.
    void refresh(std::chrono::seconds delay = 3s)
    {
        // Exactly one timer with this delay must be waiting. A delay that was already fired, or
        // was not scheduled, fails here instead of passing as a refresh without effect.
        EXPECT_EQ(timers->fire(delay), 1);
        settle();
    }

    // Registers a running application and its window titles under the same pid. Calls append in
    // order, so a test can list the browser before Zoom and show that the session's preference
    // does not follow the list.
    void run(qint64 pid, const QString& bundleIdentifier, const QString& windowClass, const QStringList& titles)
    {
        apps->applications.append({ pid, bundleIdentifier, windowClass });
        apps->titles.insert(pid, titles);
    }

    // Replaces what the recognizer finds. Each line gets its own height, 0.9 for the first, 0.85
    // for the second and so on, so the line-by-line service can keep them as separate lines in the
    // given order.
    void windowShows(const QStringList& lines)
    {
        recognizer->lines.clear();
        double y = 0.9;
        for (const auto& line : lines) {
            recognizer->lines << FakeTextRecognizer::line(line, 0.5, y);
            y -= 0.05;
        }
    }

    // The note's current text, read from disk on each call, or an empty string while the session
    // has no file. Tests compare two calls to see whether something was saved.
    QString note() const { return session->fileURL() ? read(*session->fileURL()) : QString(); }

    std::shared_ptr<FakeRunningApplications> apps = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeWindowCaptureService> windowCapture = std::make_shared<FakeWindowCaptureService>();
    std::shared_ptr<FakeTextRecognizer> recognizer = std::make_shared<FakeTextRecognizer>();
    bool signedIn = false;
    // Empty means that the calendar is reachable but no event is in progress, which is a different
    // case from not being signed in.
    std::optional<CalendarEvent> currentEvent;
    // Set only by tests that must act between the calendar request and its answer.
    std::shared_ptr<QPromise<std::optional<CalendarEvent>>> heldEvent;
    int signedInChecks = 0;
    int eventRequests = 0;
    QStringList sensitive;
};

// ---- Names in window text -----------------------------------------------------------------

struct NameCase {
    const char* label;
    QString text;
    QStringList names;
    // gtest finds this by argument lookup and prints the label in failure messages, in place of
    // the raw bytes of the struct.
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

// Stays apart from the session fixture, because the extraction is a static function from text to
// names and needs no session.
class MeetingTitleAndAttendeesNames : public ::testing::TestWithParam<NameCase> { };

} // namespace

TEST_P(MeetingTitleAndAttendeesNames, ExtractsPersonLikeLines)
{
    // List equality also checks the order, so names must come out in the order in which they first
    // appear in the text.
    EXPECT_EQ(MeetingSession::extractAttendeeNames(GetParam().text), GetParam().names);
}

// The word-count cases mark the limits: one word and five words give nothing, two and four are
// accepted. Bracketed remarks are removed before names are compared, so 'Dana Whitfield (Host)' on
// the third line repeats the first and the result has two names, not three. 'Christopher' contains
// the letters of 'stop', hence its empty list. The last case mixes carriage returns, an empty line
// and controls with three people.
INSTANTIATE_TEST_SUITE_P(MeetingTitleAndAttendees, MeetingTitleAndAttendeesNames,
    ::testing::Values(NameCase { "RoleInBracketsRemoved", QStringLiteral("Dana Whitfield (Host)"),
                          { QStringLiteral("Dana Whitfield") } },
        NameCase { "ControlWord", QStringLiteral("Mute"), {} },
        NameCase { "TwoControlWords", QStringLiteral("Share Screen"), {} },
        NameCase { "Number", QStringLiteral("Dana Whitfield 2"), {} },
        NameCase { "LowerCase", QStringLiteral("dana whitfield"), {} },
        NameCase { "HyphenAndApostrophe", QStringLiteral("Jean-Luc O'Neil"), { QStringLiteral("Jean-Luc O'Neil") } },
        NameCase { "OneWord", QStringLiteral("Dana"), {} },
        NameCase { "FiveWords", QStringLiteral("Anna Bella Clara Dana Edith"), {} },
        NameCase { "FourWords", QStringLiteral("Anna Bella Clara Dana"), { QStringLiteral("Anna Bella Clara Dana") } },
        NameCase { "ControlWordInsideAWord", QStringLiteral("Brendan Lee"), {} },
        NameCase { "StopInsideAWord", QStringLiteral("Christopher Hale"), {} },
        NameCase { "RepeatedNameOnce", QStringLiteral("Dana Whitfield\nPriya Raman\nDana Whitfield (Host)"),
            { QStringLiteral("Dana Whitfield"), QStringLiteral("Priya Raman") } },
        NameCase {
            "SeveralRemarks", QStringLiteral("  Ana O'Hara (she/her) (Guest)  "), { QStringLiteral("Ana O'Hara") } },
        NameCase { "Address", QStringLiteral("Dana Whitfield@corp"), {} },
        NameCase { "NonAsciiLetter", QStringLiteral("Zoë Keller"), {} },
        NameCase { "AWindowOfControlsAndPeople",
            QStringLiteral(
                "Participants (3)\r\nDana Whitfield (Host, me)\nMute\n\nPriya Raman\nStop Video\nMore\nLeo Park"),
            { QStringLiteral("Dana Whitfield"), QStringLiteral("Priya Raman"), QStringLiteral("Leo Park") } }),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// ---- The calendar event in progress --------------------------------------------------------

namespace {

struct CalendarCase {
    const char* label;
    bool signedIn;
    std::optional<CalendarEvent> event;
    QString rename; // the user's name before the event arrives
    QList<MeetingAttendee> existing; // attendees already in the transcript
    QString name;
    QStringList attendees;
    // The console line to look for; without a value the console is not checked.
    std::optional<QString> line;
    bool autoUpdated;
    friend void PrintTo(const CalendarCase& c, std::ostream* os) { *os << c.label; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one the session fixture already has.
class MeetingTitleAndAttendeesCalendar : public MeetingTitleAndAttendees,
                                         public ::testing::WithParamInterface<CalendarCase> { };

// One attendee has declined, so the cases can tell whether the flag survives the way into the
// transcript and the note.
const CalendarEvent planning = calendarEvent(QStringLiteral("Q3 Planning"),
    { { QStringLiteral("Dana Whitfield"), false }, { QStringLiteral("Priya Raman"), true } });

} // namespace

TEST_P(MeetingTitleAndAttendeesCalendar, TakesTheEventInProgress)
{
    const auto& c = GetParam();
    signedIn = c.signedIn;
    currentEvent = c.event;
    auto& s = make(QStringLiteral("Weekly sync"), titleOptions());
    if (!c.rename.isEmpty()) {
        s.transcript().setMeetingName(c.rename);
    }
    // Existing attendees have to be there before the start, since the calendar answer arrives
    // while the start settles. That is why this test does not use startSession.
    s.transcript().setAttendees(c.existing);
    s.start();
    ASSERT_TRUE(spinUntil([&] { return s.isActive(); }));
    settle();

    EXPECT_EQ(s.transcript().meetingName(), c.name);
    EXPECT_EQ(attendeeNames(s.transcript()), c.attendees);
    EXPECT_EQ(s.hasAutoUpdatedTitle(), c.autoUpdated);
    // The sign-in check comes first: without it the event is not even requested, although the fake
    // would have one to give.
    EXPECT_EQ(eventRequests, c.signedIn ? 1 : 0);
    if (c.line) {
        EXPECT_TRUE(console.contains(*c.line)) << console.join(u'\n').toStdString();
    }
    // what changed is in the note
    EXPECT_TRUE(note().contains(QStringLiteral("# ") + c.name)) << note().toStdString();
    // Without attendees the note's attendee line is left unchecked, since there is no list to
    // compare it with.
    if (!c.attendees.isEmpty()) {
        EXPECT_TRUE(note().contains(QStringLiteral("**Attendees:** ") + c.attendees.join(QStringLiteral(", "))))
            << note().toStdString();
    }
}

// Title and attendees are decided separately: a user's own name blocks only the title, and an
// existing attendee list blocks only the attendees. The expected console line has plain names,
// 'Dana Whitfield, Priya Raman', while the transcript and note mark the second one as declined.
// 'NotSignedIn' still carries an event, to show that it is not used.
INSTANTIATE_TEST_SUITE_P(MeetingTitleAndAttendees, MeetingTitleAndAttendeesCalendar,
    ::testing::Values(
        CalendarCase { "NotSignedIn", false, planning, {}, {}, QStringLiteral("Weekly sync"), {}, std::nullopt, false },
        CalendarCase { "NoEventNow", true, std::nullopt, {}, {}, QStringLiteral("Weekly sync"), {},
            QStringLiteral("no current calendar event found"), false },
        CalendarCase { "TitleAndAttendeesFromTheEvent", true, planning, {}, {}, QStringLiteral("Q3 Planning"),
            { QStringLiteral("Dana Whitfield"), QStringLiteral("Priya Raman (declined)") },
            QStringLiteral("title set from calendar: 'Q3 Planning'"), true },
        CalendarCase { "ANameTheUserChangedLetsOnlyAttendeesChange", true, planning, QStringLiteral("Budget review"),
            {}, QStringLiteral("Budget review"),
            { QStringLiteral("Dana Whitfield"), QStringLiteral("Priya Raman (declined)") },
            QStringLiteral("attendees set from calendar: Dana Whitfield, Priya Raman"), false },
        CalendarCase { "AttendeesAlreadyThereStay", true, planning, {}, { { QStringLiteral("Leo Park"), false } },
            QStringLiteral("Q3 Planning"), { QStringLiteral("Leo Park") },
            QStringLiteral("title set from calendar: 'Q3 Planning'"), true }),
    [](const ::testing::TestParamInfo<CalendarCase>& info) { return std::string(info.param.label); });

// Covers the gap between request and answer. The name is still the original one when the event is
// requested, so the session has to look at the name again when the answer arrives.
TEST_F(MeetingTitleAndAttendees, AnEventArrivingAfterTheUserRenamedChangesOnlyAttendees)
{
    signedIn = true;
    heldEvent = std::make_shared<QPromise<std::optional<CalendarEvent>>>();
    // The promise is driven by hand, so the test itself must start it, add the result and finish
    // it.
    heldEvent->start();
    auto& s = startSession();
    // The request must already be out before the rename; otherwise this would only repeat the
    // table case where the user renamed first.
    ASSERT_EQ(eventRequests, 1);
    s.transcript().setMeetingName(QStringLiteral("My own name"));
    heldEvent->addResult(planning);
    heldEvent->finish();
    // The attendees are the visible sign that the answer was handled. Checking the name before
    // that would pass without proving anything.
    ASSERT_TRUE(spinUntil([&] { return !s.transcript().attendees().isEmpty(); }));
    EXPECT_EQ(s.transcript().meetingName(), QStringLiteral("My own name"));
    EXPECT_FALSE(s.hasAutoUpdatedTitle());
}

// ---- An event the user chose ---------------------------------------------------------------

TEST_F(MeetingTitleAndAttendees, AChosenEventWithoutAttendeesKeepsTheOldOnes)
{
    auto& s = startSession();
    s.transcript().setAttendees({ { QStringLiteral("Leo Park"), false } });
    // An empty attendee list in the chosen event does not clear the transcript's list.
    s.applyCalendarEvent(calendarEvent(QStringLiteral("Retro"), {}));
    EXPECT_EQ(attendeeNames(s.transcript()), QStringList { QStringLiteral("Leo Park") });
    EXPECT_EQ(s.transcript().meetingName(), QStringLiteral("Weekly sync")) << "the caller names the meeting";
    EXPECT_TRUE(s.skipCalendarAutoMatch());
    // The flag is set although the name did not change. It marks the title as settled, so later
    // refreshes leave it alone.
    EXPECT_TRUE(s.hasAutoUpdatedTitle());
    EXPECT_TRUE(
        console.contains(QStringLiteral("applied user-chosen calendar event 'Retro' (0 attendees, 0 declined)")));
    EXPECT_TRUE(note().contains(QStringLiteral("**Attendees:** Leo Park")));
}

TEST_F(MeetingTitleAndAttendees, AChosenEventReplacesTheAttendeesAndStopsAutomaticTitles)
{
    // This window title would give 'Weekly Sync' in a refresh. It differs from the session's
    // 'Weekly sync' only in the capital S, so the last check of this test depends on an exact,
    // case-sensitive comparison.
    run(zoomPid, zoomID, QStringLiteral("zoom"), { QStringLiteral("Weekly Sync - Zoom") });
    auto& s = startSession();
    s.transcript().setAttendees({ { QStringLiteral("Leo Park"), false } });
    s.applyCalendarEvent(planning);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(attendeeNames(s.transcript()),
        (QStringList { QStringLiteral("Dana Whitfield"), QStringLiteral("Priya Raman (declined)") }));
    EXPECT_TRUE(
        console.contains(QStringLiteral("applied user-chosen calendar event 'Q3 Planning' (2 attendees, 1 declined)")));
    EXPECT_TRUE(note().contains(QStringLiteral("**Attendees:** Dana Whitfield, Priya Raman (declined)")));

    refresh();
    EXPECT_EQ(s.transcript().meetingName(), QStringLiteral("Weekly sync")) << "window titles no longer rename it";
}

TEST_F(MeetingTitleAndAttendees, AnEventChosenBeforeTheStartSkipsTheCalendarAndIsInTheFirstNote)
{
    // The calendar is signed in and has another event ready, so zero requests can only come from
    // the user's choice and not from an unavailable calendar.
    signedIn = true;
    currentEvent = calendarEvent(QStringLiteral("Other"), { { QStringLiteral("Leo Park"), false } });
    auto& s = make(QStringLiteral("Weekly sync"), titleOptions());
    // Chosen before the start, the event changes only the session in memory; the note that the
    // start writes then has the attendees.
    s.applyCalendarEvent(planning);
    EXPECT_TRUE(notes().isEmpty()) << "nothing is written before the capture runs";
    s.start();
    ASSERT_TRUE(spinUntil([&] { return s.isActive(); }));
    settle();
    EXPECT_EQ(eventRequests, 0);
    EXPECT_TRUE(console.contains(QStringLiteral("skipping calendar auto-match (user picked event explicitly)")));
    EXPECT_TRUE(note().contains(QStringLiteral("**Attendees:** Dana Whitfield, Priya Raman (declined)")));
}

TEST_F(MeetingTitleAndAttendees, AnEventChosenForAMeetingThatNeverStartsWritesNoNote)
{
    capture->mode = FakeMeetingAudioCapture::Mode::fail;
    auto& s = make(QStringLiteral("Weekly sync"), titleOptions());
    s.applyCalendarEvent(planning);
    auto started = s.start();
    // Waits for the start's future and not for isActive, which does not become true when the
    // capture fails.
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    EXPECT_FALSE(s.isActive());
    EXPECT_TRUE(notes().isEmpty());
}

// ---- Window titles -------------------------------------------------------------------------

namespace {

struct App {
    qint64 pid;
    QString bundleIdentifier;
    QString windowClass;
    QStringList titles;
};

// One set of running applications and the name a single refresh should give.
struct TitleCase {
    const char* label;
    std::optional<DetectedMeeting> detected;
    QList<App> running;
    QString rename;
    QString name;
    // Without a value the refresh must leave the name as it was and the automatic-title flag
    // unset.
    std::optional<QString> line;
    // The pids whose titles were read, in order. This also shows where the search stops: an
    // application after the first usable title must not appear.
    QList<qint64> titleReadOrder;
    friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.label; }
};

class MeetingTitleAndAttendeesWindowTitles : public MeetingTitleAndAttendees,
                                             public ::testing::WithParamInterface<TitleCase> { };

// A running Zoom whose only window title gives no meeting name, so the search goes on past it.
const App zoomWorkplace { zoomPid, zoomID, QStringLiteral("zoom"), { QStringLiteral("Zoom Workplace") } };
// The first title is passed over and the second loses its ' - Zoom' ending, which leaves 'Weekly
// Sync'.
const App zoomInCall { zoomPid, zoomID, QStringLiteral("zoom"),
    { QStringLiteral("Zoom Workplace"), QStringLiteral("Weekly Sync - Zoom") } };
const App firefoxDemo { firefoxPid, firefoxID, QStringLiteral("firefox"), { QStringLiteral("Demo Day") } };
const DetectedMeeting zoomDetected { QStringLiteral("Zoom"), zoomID, QStringLiteral("Zoom Meeting 10:00"), false,
    std::nullopt };

} // namespace

TEST_P(MeetingTitleAndAttendeesWindowTitles, NamesTheMeetingFromTheCallsWindows)
{
    const auto& c = GetParam();
    for (const auto& app : c.running) {
        run(app.pid, app.bundleIdentifier, app.windowClass, app.titles);
    }
    auto& s = startSession(c.detected, c.rename);
    // Taken after the start and a possible rename, so the unchanged branch below compares against
    // the name the refresh really met.
    const QString before = s.transcript().meetingName();
    refresh();
    EXPECT_EQ(s.transcript().meetingName(), c.name);
    EXPECT_EQ(apps->titleReadOrder, c.titleReadOrder);
    EXPECT_EQ(s.hasAutoUpdatedTitle(), c.line.has_value());
    if (c.line) {
        EXPECT_TRUE(console.contains(*c.line)) << console.join(u'\n').toStdString();
        EXPECT_TRUE(note().contains(QStringLiteral("# ") + c.name));
    } else {
        EXPECT_EQ(s.transcript().meetingName(), before);
    }
}

// Firefox is listed first wherever both run, yet Zoom is read first. With a detected, running
// application only that one is read; if it is not running, the search falls back to the known
// applications. The console names a detected application as the detection does, 'Zoom', and others
// by window class, 'zoom'. After a user's rename no titles are read, hence the empty order.
INSTANTIATE_TEST_SUITE_P(MeetingTitleAndAttendees, MeetingTitleAndAttendeesWindowTitles,
    ::testing::Values(TitleCase { "TheDetectedApplication", zoomDetected, { firefoxDemo, zoomInCall }, {},
                          QStringLiteral("Weekly Sync"),
                          QStringLiteral("auto-updated title to 'Weekly Sync' from Zoom"), { zoomPid } },
        TitleCase { "ZoomIsTriedBeforeFirefox", std::nullopt, { firefoxDemo, zoomWorkplace }, {},
            QStringLiteral("Demo Day"), QStringLiteral("auto-updated title to 'Demo Day' from firefox"),
            { zoomPid, firefoxPid } },
        TitleCase { "ZoomWithATitleWins", std::nullopt, { firefoxDemo, zoomInCall }, {}, QStringLiteral("Weekly Sync"),
            QStringLiteral("auto-updated title to 'Weekly Sync' from zoom"), { zoomPid } },
        TitleCase { "ADetectedApplicationThatQuitFallsBackToTheLists",
            DetectedMeeting {
                QStringLiteral("Microsoft Teams"), QStringLiteral("com.microsoft.teams2"), {}, false, {} },
            { firefoxDemo }, {}, QStringLiteral("Demo Day"),
            QStringLiteral("auto-updated title to 'Demo Day' from firefox"), { firefoxPid } },
        TitleCase { "NoUsableTitle", std::nullopt, { zoomWorkplace }, {}, QStringLiteral("Weekly sync"), std::nullopt,
            { zoomPid } },
        TitleCase { "NothingRuns", std::nullopt, {}, {}, QStringLiteral("Weekly sync"), std::nullopt, {} },
        TitleCase { "ANameTheUserChangedStays", zoomDetected, { zoomInCall }, QStringLiteral("Budget review"),
            QStringLiteral("Budget review"), std::nullopt, {} }),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.label); });

// Follows one session through three refreshes: no usable title, then a usable one that is taken,
// then a different one that is ignored.
TEST_F(MeetingTitleAndAttendees, ALaterRefreshTriesAgainAndTheFirstTitleStays)
{
    run(zoomPid, zoomID, QStringLiteral("zoom"), { QStringLiteral("Zoom Workplace") });
    auto& s = startSession(zoomDetected);
    refresh(3s);
    EXPECT_EQ(s.transcript().meetingName(), QStringLiteral("Weekly sync"));
    apps->titles[zoomPid] = QStringList { QStringLiteral("Weekly Sync - Zoom") };
    refresh(15s);
    EXPECT_EQ(s.transcript().meetingName(), QStringLiteral("Weekly Sync"));
    apps->titles[zoomPid] = QStringList { QStringLiteral("Another - Zoom") };
    // The counter is taken after the title was found, so any further read in the next refresh
    // would show as a difference.
    const int reads = apps->titleReads;
    refresh(30s);
    EXPECT_EQ(s.transcript().meetingName(), QStringLiteral("Weekly Sync"));
    EXPECT_EQ(apps->titleReads, reads) << "a named meeting reads no titles";
}

// ---- Attendees from window text ------------------------------------------------------------

namespace {

struct AttendeeCase {
    const char* label;
    QList<MeetingAttendee> existing;
    QStringList windowLines;
    QStringList attendees;
    // Whether the refresh should change the note and log the new names; the test expects both or
    // neither.
    bool saved;
    friend void PrintTo(const AttendeeCase& c, std::ostream* os) { *os << c.label; }
};

class MeetingTitleAndAttendeesWindowText : public MeetingTitleAndAttendees,
                                           public ::testing::WithParamInterface<AttendeeCase> { };

} // namespace

TEST_P(MeetingTitleAndAttendeesWindowText, AddsNewNamesOnly)
{
    const auto& c = GetParam();
    windowShows(c.windowLines);
    auto& s = startSession();
    s.transcript().setAttendees(c.existing);
    // Taken after the existing attendees were set, so a difference later can only come from the
    // refresh.
    const QString noteBefore = note();
    refresh();
    EXPECT_EQ(attendeeNames(s.transcript()), c.attendees);
    EXPECT_EQ(note() != noteBefore, c.saved);
    EXPECT_EQ(sensitive.filter(QStringLiteral("captured attendees: ")).size(), c.saved ? 1 : 0);
}

// Names are compared with case, so 'DANA WHITFIELD' and 'Dana Whitfield' both stay. Known
// attendees keep their place and declined flag: with Priya Raman present, a window showing Leo,
// Priya and Ana gives Priya, Leo, Ana. A refresh that finds nobody new does not write the note.
INSTANTIATE_TEST_SUITE_P(MeetingTitleAndAttendees, MeetingTitleAndAttendeesWindowText,
    ::testing::Values(
        AttendeeCase { "NewAttendeeSaved", {}, { QStringLiteral("Dana Whitfield (Host)"), QStringLiteral("Mute") },
            { QStringLiteral("Dana Whitfield") }, true },
        AttendeeCase { "KnownAttendeeNotAgain", { { QStringLiteral("Dana Whitfield"), false } },
            { QStringLiteral("Dana Whitfield") }, { QStringLiteral("Dana Whitfield") }, false },
        AttendeeCase { "SameNameInOtherCaseIsNew", { { QStringLiteral("DANA WHITFIELD"), false } },
            { QStringLiteral("Dana Whitfield") },
            { QStringLiteral("DANA WHITFIELD"), QStringLiteral("Dana Whitfield") }, true },
        AttendeeCase { "NewOnesAppendedInOrder", { { QStringLiteral("Priya Raman"), true } },
            { QStringLiteral("Leo Park"), QStringLiteral("Priya Raman"), QStringLiteral("Ana O'Hara") },
            { QStringLiteral("Priya Raman (declined)"), QStringLiteral("Leo Park"), QStringLiteral("Ana O'Hara") },
            true },
        AttendeeCase {
            "NoNames", {}, { QStringLiteral("Share Screen"), QStringLiteral("Participants (1)") }, {}, false }),
    [](const ::testing::TestParamInfo<AttendeeCase>& info) { return std::string(info.param.label); });

TEST_F(MeetingTitleAndAttendees, NoWindowTextLeavesEverythingAsItIs)
{
    // The capture yields no image, so there is nothing to recognize. The console then reports that
    // fact, and nothing reaches the sensitive channel.
    windowCapture->image = std::nullopt;
    auto& s = startSession();
    refresh();
    EXPECT_TRUE(console.contains(QStringLiteral("attendee OCR returned no context")));
    EXPECT_TRUE(s.transcript().attendees().isEmpty());
    EXPECT_TRUE(sensitive.isEmpty());
}

TEST_F(MeetingTitleAndAttendees, WindowTextAndNamesGoOnlyToTheSensitiveChannel)
{
    windowShows({ QStringLiteral("Dana Whitfield (Host)"), QStringLiteral("Mute"), QStringLiteral("Priya Raman") });
    startSession();
    refresh();
    // The recognized lines joined by line breaks, 21 + 1 + 4 + 1 + 11 = 38 characters. The console
    // may give this length and the number of names, but not the text.
    const QString text = QStringLiteral("Dana Whitfield (Host)\nMute\nPriya Raman");
    EXPECT_TRUE(console.contains(QStringLiteral("attendee OCR captured %1 chars from window").arg(text.size())))
        << console.join(u'\n').toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("extracted 2 names")));
    // Goes through the whole console, start messages included, so a name in any of its lines fails
    // the test.
    for (const auto& line : console) {
        EXPECT_FALSE(line.contains(QStringLiteral("Dana")) || line.contains(QStringLiteral("Priya"))
            || line.contains(QStringLiteral("Mute")))
            << "on standard output: " << line.toStdString();
    }
    // The exact list fixes the order too: the preview, then the extracted names, then the
    // attendees that were added.
    EXPECT_EQ(sensitive,
        (QStringList { QStringLiteral("MeetingSession: OCR text preview: ") + text,
            QStringLiteral("MeetingSession: extracted 2 names: [\"Dana Whitfield\", \"Priya Raman\"]"),
            QStringLiteral("MeetingSession: captured attendees: Dana Whitfield, Priya Raman") }));
}

TEST_F(MeetingTitleAndAttendees, TheTextPreviewIsItsFirstThreeHundredCharacters)
{
    // A line of 400 characters is longer than the preview, so the cut shows: the preview has 300
    // of them, while the console still reports the full length of 400.
    const QString longLine = QString(400, QLatin1Char('x'));
    windowShows({ longLine });
    startSession();
    refresh();
    ASSERT_FALSE(sensitive.isEmpty());
    EXPECT_EQ(sensitive.first(), QStringLiteral("MeetingSession: OCR text preview: ") + QString(300, QLatin1Char('x')));
    EXPECT_TRUE(console.contains(QStringLiteral("attendee OCR captured 400 chars from window")));
}

TEST_F(MeetingTitleAndAttendees, EveryRefreshTimerReadsAndAStoppedSessionNone)
{
    windowShows({ QStringLiteral("Dana Whitfield") });
    startSession();
    for (const auto delay : MeetingSession::titleRefreshDelays) {
        refresh(delay);
    }
    // One capture for each of the four delays.
    EXPECT_EQ(windowCapture->calls.load(), 4);
    // The capture has to run on a background thread, so that reading the window does not block the
    // main thread.
    EXPECT_FALSE(windowCapture->calledOnMainThread.load());
    // a second session's timers after its stop
    auto& second = make(QStringLiteral("Second"), titleOptions());
    second.start();
    ASSERT_TRUE(spinUntil([&] { return second.isActive(); }));
    ASSERT_TRUE(finishes(second.stop()));
    // The baseline is taken after the stop, so it holds everything captured up to then.
    const int calls = windowCapture->calls.load();
    // The first session's 3 s timer was used up in the loop above, so the one counted here belongs
    // to the stopped session. It still fires, but must not read the window.
    EXPECT_EQ(timers->fire(3s), 1);
    settle();
    EXPECT_EQ(windowCapture->calls.load(), calls);
}

// ---- Detect --------------------------------------------------------------------------------

TEST_F(MeetingTitleAndAttendees, DetectActivatesWaitsReadsTheWindowTextWaitsAndComesBack)
{
    run(firefoxPid, firefoxID, QStringLiteral("firefox"), { QStringLiteral("Inbox") });
    run(zoomPid, zoomID, QStringLiteral("zoom"), { QStringLiteral("Zoom Workplace") });
    windowShows({ QStringLiteral("Dana Whitfield") });
    auto& s = startSession();
    // Coming back means activating this process's own pid, so the fake records it in the same list
    // as the meeting application.
    const qint64 ownPid = QCoreApplication::applicationPid();

    // The order under test is: activate the application, wait, read the window text, wait again,
    // come back. Each wait is a timer fired by hand, so the state between two steps can be
    // checked.
    s.refreshTitleAndAttendees();
    settle();
    EXPECT_EQ(apps->activations, QList<qint64> { zoomPid }) << "Zoom before the browser";
    EXPECT_EQ(windowCapture->calls.load(), 0) << "the window text waits for the activation";

    ASSERT_EQ(timers->fire(MeetingSession::detectActivationWait), 1);
    settle();
    EXPECT_TRUE(console.contains(QStringLiteral("Detect activated zoom for OCR")));
    EXPECT_EQ(windowCapture->calls.load(), 1);
    EXPECT_EQ(attendeeNames(s.transcript()), QStringList { QStringLiteral("Dana Whitfield") });
    EXPECT_EQ(apps->activations, QList<qint64> { zoomPid }) << "not back before the wait";

    ASSERT_EQ(timers->fire(MeetingSession::detectReturnWait), 1);
    settle();
    EXPECT_EQ(apps->activations, (QList<qint64> { zoomPid, ownPid }));
}

TEST_F(MeetingTitleAndAttendees, DetectTakesTheDetectedApplicationOrNone)
{
    run(zoomPid, zoomID, QStringLiteral("zoom"), { QStringLiteral("Zoom Workplace") });
    // Teams was detected but is not running, while Zoom is. Reading titles falls back to other
    // applications in that case, but activation does not: bringing an unrelated application to the
    // front would read the wrong window.
    auto& s = startSession(
        DetectedMeeting { QStringLiteral("Microsoft Teams"), QStringLiteral("com.microsoft.teams2"), {}, false, {} });
    s.refreshTitleAndAttendees();
    settle();
    EXPECT_TRUE(apps->activations.isEmpty()) << "the detected application is not running";
    EXPECT_TRUE(console.contains(QStringLiteral("Detect found no meeting app to activate")));
    EXPECT_EQ(windowCapture->calls.load(), 1) << "the window text is read at once";
    // The way back has its own wait even if nothing was activated.
    ASSERT_EQ(timers->fire(MeetingSession::detectReturnWait), 1);
    settle();
    EXPECT_EQ(apps->activations, QList<qint64> { QCoreApplication::applicationPid() });
}

TEST_F(MeetingTitleAndAttendees, DetectRetitlesFromWindowTitlesAgain)
{
    run(zoomPid, zoomID, QStringLiteral("zoom"), { QStringLiteral("Zoom Workplace") });
    auto& s = startSession(zoomDetected);
    refresh();
    EXPECT_EQ(s.transcript().meetingName(), QStringLiteral("Weekly sync"));
    apps->titles[zoomPid] = QStringList { QStringLiteral("Weekly Sync - Zoom") };
    // Titles are read again without a timer being fired, so the new name does not depend on the
    // activation wait that holds back the window text.
    s.refreshTitleAndAttendees();
    settle();
    EXPECT_EQ(s.transcript().meetingName(), QStringLiteral("Weekly Sync"));
}

TEST_F(MeetingTitleAndAttendees, AStopDuringDetectStillBringsThisApplicationBack)
{
    run(zoomPid, zoomID, QStringLiteral("zoom"), { QStringLiteral("Zoom Workplace") });
    windowShows({ QStringLiteral("Dana Whitfield") });
    auto& s = startSession();
    s.refreshTitleAndAttendees();
    settle();
    // The stop falls between the activation and the first wait, when Zoom is in front.
    ASSERT_TRUE(finishes(s.stop()));
    ASSERT_EQ(timers->fire(MeetingSession::detectActivationWait), 1);
    settle();
    EXPECT_EQ(windowCapture->calls.load(), 0) << "a stopped meeting reads no window text";
    // The remaining steps still run after the stop. Only the window text is skipped; without the
    // return step the user would be left in Zoom.
    ASSERT_EQ(timers->fire(MeetingSession::detectReturnWait), 1);
    settle();
    EXPECT_EQ(apps->activations, (QList<qint64> { zoomPid, QCoreApplication::applicationPid() }));
}
