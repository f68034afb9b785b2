// The call detector on a fake desktop: the active window's application and class, its window
// titles, the browser's accessibility tree, a fixed clock and timers fired by hand.
#include "Meeting/MeetingDetector.h"

#include "Meeting/NoteDateFormatter.h"
#include "Support/BackgroundWork.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibleElement.h"
#include "support/FakeFocusedElementReader.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakeRunningApplications.h"
#include "support/FakeWindowList.h"
#include "support/QtPrinters.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <ostream>

namespace {

const QString zoomID = QStringLiteral("us.zoom.xos");
const QString firefoxID = QStringLiteral("org.mozilla.firefox");
const QString loomAddress = QStringLiteral("https://www.loom.com/share/abc");
constexpr qint64 frontPID = 4321;

// Serves both as a plain local in the TEST cases and as a base of the parameterized fixture, so it
// must not derive from a GoogleTest class itself. The callback set in make() captures `this`, so a
// desk must stay where it was built.
class DetectorDesk {
public:
    // Tests that need a different environment take this one, change a field and build their own
    // detector; the fakes in it are still the desk's, so bringToFront() and settle() keep working
    // for them.
    MeetingDetector::Environment environment()
    {
        MeetingDetector::Environment env;
        env.windows = windows;
        env.runningApplications = running;
        env.focusReader = reader;
        // A fixed time makes the time-based names predictable: 10:32 here becomes "Zoom — 10:32
        // AM" in the expectations.
        env.clock = [] { return QDateTime(QDate(2026, 3, 1), QTime(10, 32)); };
        // Replaces the locale's format so that the expected names are the same on all machines.
        // The suffix is constant, which is right only because the clock stands at a morning time.
        env.shortTime = [](const QDateTime& at) -> QString {
            return at.time().toString(QStringLiteral("h:mm")) + QStringLiteral(" AM");
        };
        env.timers = timers;
        return env;
    }

    // Replaces a detector built earlier but keeps `detected`, so offers from both would add up.
    // The detector is not started, which leaves a test room to change the callback first.
    MeetingDetector& make()
    {
        detector = std::make_unique<MeetingDetector>(environment());
        detector->onMeetingDetected = [this](const DetectedMeeting& meeting) { detected << meeting; };
        return *detector;
    }

    // The window of `windowClass` becomes the active one, with these titles.
    void bringToFront(const QString& windowClass, const QStringList& titles, qint64 pid = frontPID)
    {
        // Inserting replaces the titles held for this pid, so bringing another page to the front
        // with the default pid does not leave the old titles behind.
        running->titles.insert(pid, titles);
        windows->active = FakeWindowList::application(pid, windowClass);
    }

    // The focused window of `pid` holds one text field with `value` below a toolbar.
    void addressField(const QString& value, qint64 pid = frontPID)
    {
        // The field sits two levels down, window to tool bar to text field, so finding it takes a
        // search through the children and not only a look at the window itself.
        auto window = FakeAccessibleElement::make(QStringLiteral("AXWindow"));
        auto toolbar = window->add(FakeAccessibleElement::make(QStringLiteral("tool bar")));
        auto field = toolbar->add(FakeAccessibleElement::make(QStringLiteral("AXTextField")));
        field->text = value;
        reader->windows.insert(pid, window);
    }

    // The reads on the thread pool, then their main-thread step.
    static void settle()
    {
        // Waiting for the pool comes first, since a read can post its result only when it is done;
        // draining then runs the main-thread step. That step may hand further work to the pool, as
        // reading an address after the titles would, and the second round brings that back too.
        // With one round a test could check `detected` too early.
        for (int i = 0; i < 2; ++i) {
            BackgroundWork::pool()->waitForDone();
            drainEvents();
        }
    }

    // Needs make() first. The detector looks at the desktop on starting, so an offer can be in
    // `detected` when this returns, without a poll.
    void start()
    {
        detector->start();
        settle();
    }

    // Fires by interval, so it reaches the detector's timer only while polling is on; on a stopped
    // detector it does nothing but settle.
    void poll()
    {
        timers->fire(MeetingDetector::pollInterval);
        settle();
    }

    // Shared ownership lets the test change a fake while the detector holds it, and keeps the
    // fakes alive for work that comes back after the detector is gone.
    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
    std::shared_ptr<FakeRunningApplications> running = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeFocusedElementReader> reader = std::make_shared<FakeFocusedElementReader>();
    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    QList<DetectedMeeting> detected;
    // Declared last so that it is destroyed first: its callback writes to `detected`, which must
    // outlive it.
    std::unique_ptr<MeetingDetector> detector;
};

// One desktop and the offer it must lead to. An `expected` of nullopt means that nothing may be
// offered, which is different from an offer with an empty name.
struct DetectionCase {
    const char* label;
    QString windowClass;
    QStringList titles;
    std::optional<DetectedMeeting> expected;
    // GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
    // bytes of the struct.
    friend void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.label; }
};

class MeetingDetectorDetections : public DetectorDesk, public ::testing::TestWithParam<DetectionCase> { };

// Calls carry no address. The desk has a filled address field in these cases too, so a call that
// picked one up would fail the comparison.
DetectedMeeting detectedCall(const QString& app, const QString& id, const QString& name)
{
    return DetectedMeeting { app, id, name, false, std::nullopt };
}

// The address is the Loom one for all sites, Netflix and Twitch included, because the test puts
// that text in the field: the site comes from the title and the address is passed on as read.
DetectedMeeting detectedVideo(const QString& site, const QString& name)
{
    return DetectedMeeting { site, firefoxID, name, true, loomAddress };
}

} // namespace

TEST_P(MeetingDetectorDetections, ReportsWhatIsInFront)
{
    const auto& c = GetParam();
    // The desktop has to be in place before start(), because this test never polls and relies on
    // the look taken at the start.
    bringToFront(c.windowClass, c.titles);
    addressField(loomAddress);
    make();
    start();
    if (!c.expected) {
        // value(0) returns a default-constructed meeting when the list is empty, where first()
        // would assert, so the message can be built either way.
        EXPECT_TRUE(detected.isEmpty()) << detected.value(0).suggestedName.toStdString();
        return;
    }
    ASSERT_EQ(detected.size(), 1);
    EXPECT_EQ(detected.first().appName, c.expected->appName);
    EXPECT_EQ(detected.first().bundleIdentifier, c.expected->bundleIdentifier);
    EXPECT_EQ(detected.first().suggestedName, c.expected->suggestedName);
    EXPECT_EQ(detected.first().isVideo, c.expected->isVideo);
    EXPECT_EQ(detected.first().sourceURL, c.expected->sourceURL);
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. The rows pin the naming rules: "Weekly Sync - Zoom" loses its suffix, while "Zoom
// Workplace" alone falls back to the time. "Meet - abc-defg-hij" at the start of a title is Google
// Meet, but "Notes: meet - later" gives only a general "Video Call". A YouTube title is not used
// for the name, unlike those of Loom, Netflix and Twitch. "Weekly Sync - Zoom" in konsole or in a
// window without a class is ignored.
INSTANTIATE_TEST_SUITE_P(MeetingDetector, MeetingDetectorDetections,
    ::testing::Values(DetectionCase { "ZoomMeetingTitle", "zoom", { "Zoom Workplace", "Weekly Sync - Zoom" },
                          detectedCall("Zoom", zoomID, "Weekly Sync") },
        DetectionCase {
            "ZoomWorkplaceOnly", "zoom", { "Zoom Workplace" }, detectedCall("Zoom", zoomID, "Zoom \u2014 10:32 AM") },
        DetectionCase { "ZoomWithoutTitles", "Zoom", {}, detectedCall("Zoom", zoomID, "Zoom \u2014 10:32 AM") },
        DetectionCase {
            "SlackHuddle", "Slack", { "Huddle | Slack" }, detectedCall("Slack", "com.slack.Slack", "Huddle") },
        DetectionCase { "Discord", "discord", { "discord" },
            detectedCall("Discord", "com.hnc.Discord", "Discord \u2014 10:32 AM") },
        DetectionCase { "GoogleMeetInTitle", "firefox", { "Standup - Google Meet" },
            detectedCall("Google Meet", firefoxID, "Google Meet \u2014 10:32 AM") },
        DetectionCase { "GoogleMeetInChrome", "Google-chrome", { "Standup - Google Meet" },
            detectedCall("Google Meet", "com.google.Chrome", "Google Meet \u2014 10:32 AM") },
        DetectionCase { "MeetHost", "firefox-esr", { "meet.google.com/abc-defg-hij" },
            detectedCall("Google Meet", firefoxID, "Google Meet \u2014 10:32 AM") },
        DetectionCase { "MeetDashAtStart", "firefox", { "Meet - abc-defg-hij" },
            detectedCall("Google Meet", firefoxID, "Google Meet \u2014 10:32 AM") },
        DetectionCase {
            "ZoomWebJoin", "firefox", { "zoom.us/j/123456" }, detectedCall("Zoom", firefoxID, "Zoom \u2014 10:32 AM") },
        DetectionCase { "ZoomWebClient", "firefox", { "zoom.us/wc/123456/join" },
            detectedCall("Zoom", firefoxID, "Zoom \u2014 10:32 AM") },
        DetectionCase { "ZoomHostWithoutPathIsNoMeeting", "firefox", { "zoom.us - Pricing" }, std::nullopt },
        DetectionCase { "TeamsConsumer", "firefox", { "teams.live.com/meet/1" },
            detectedCall("Microsoft Teams", firefoxID, "Microsoft Teams \u2014 10:32 AM") },
        DetectionCase { "TeamsBusiness", "Brave-browser", { "teams.microsoft.com" },
            detectedCall("Microsoft Teams", "com.brave.Browser", "Microsoft Teams \u2014 10:32 AM") },
        DetectionCase { "Whereby", "firefox", { "whereby.com/room" },
            detectedCall("Whereby", firefoxID, "Whereby \u2014 10:32 AM") },
        DetectionCase { "MeetDashLater", "firefox", { "Notes: meet - later" },
            detectedCall("Video Call", firefoxID, "Video Call \u2014 10:32 AM") },
        DetectionCase { "LoomPageTitle", "firefox", { "Demo | Loom" }, detectedVideo("Loom", "Loom \u2014 Demo") },
        DetectionCase {
            "LoomTitleBlanksTrimmed", "firefox", { "  Demo  | Loom" }, detectedVideo("Loom", "Loom \u2014 Demo") },
        DetectionCase { "LoomDashTitle", "firefox", { "Demo - Loom" }, detectedVideo("Loom", "Loom \u2014 Demo") },
        DetectionCase {
            "NetflixTitle", "firefox", { "Show - Netflix" }, detectedVideo("Netflix", "Netflix \u2014 Show") },
        DetectionCase { "YouTubeKeepsItsTitle", "firefox", { "Cats - YouTube" },
            detectedVideo("YouTube", "YouTube \u2014 10:32 AM") },
        DetectionCase {
            "TwitchStripped", "firefox", { "Speedrun - Twitch" }, detectedVideo("Twitch", "Twitch \u2014 Speedrun") },
        DetectionCase { "PlainPage", "firefox", { "Recipes" }, std::nullopt },
        DetectionCase { "OtherApplication", "konsole", { "Weekly Sync - Zoom" }, std::nullopt },
        DetectionCase { "NoClass", "", { "Weekly Sync - Zoom" }, std::nullopt }),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.label); });

TEST(MeetingDetector, NothingInFrontIsNoDetection)
{
    DetectorDesk desk;
    desk.make();
    desk.start();
    desk.poll();
    EXPECT_TRUE(desk.detected.isEmpty());
}

TEST(MeetingDetector, ZoomIsOfferedOnceAcrossPollsAndRestarts)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("zoom"), { QStringLiteral("Weekly Sync - Zoom") });
    auto& detector = desk.make();
    desk.start();
    // Calls the detector directly while it is already running; the settle that follows gives a
    // wrongly started second look time to show up as a second offer.
    detector.start();
    desk.settle();
    ASSERT_EQ(desk.detected.size(), 1) << "a second start neither polls nor offers";
    // Taken after the first offer, as the baseline for the last check: neither the polls nor the
    // restart below may read titles again.
    const int titleReads = desk.running->titleReads;

    desk.poll();
    detector.stop();
    EXPECT_FALSE(detector.isRunning());
    // fire() returns how many timers ran, so 0 shows that stop() removed the timer and did not
    // merely ignore its ticks.
    EXPECT_EQ(desk.timers->fire(MeetingDetector::pollInterval), 0) << "no polling while stopped";
    desk.start();
    desk.poll();
    EXPECT_EQ(desk.detected.size(), 1);
    EXPECT_EQ(desk.running->titleReads, titleReads) << "an offered application ends the poll before its titles";
}

// Follows the count of offers through one browser session. Google Meet gives 1, and the Zoom page
// after it leaves it at 1 because calls in the browser share an offer. Loom gives 2 and stays
// there over a second poll, and YouTube gives 3 although two offers were made before it.
TEST(MeetingDetector, BrowserMeetingsShareOneOfferAndVideoSitesComeOncePerSite)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("firefox"), { QStringLiteral("Standup - Google Meet") });
    desk.addressField(loomAddress);
    desk.make();
    desk.start();
    desk.bringToFront(QStringLiteral("firefox"), { QStringLiteral("zoom.us/j/123") });
    desk.poll();
    ASSERT_EQ(desk.detected.size(), 1);
    EXPECT_EQ(desk.detected.first().appName, QStringLiteral("Google Meet"));

    desk.bringToFront(QStringLiteral("firefox"), { QStringLiteral("Demo | Loom") });
    desk.poll();
    desk.poll();
    ASSERT_EQ(desk.detected.size(), 2) << "one offer per video site";
    EXPECT_EQ(desk.detected.last().suggestedName, QStringLiteral("Loom \u2014 Demo"));
    // Changing the browser as well shows that a video offer also works outside Firefox; the pid is
    // unchanged, so the address field set above still belongs to the front window.
    desk.bringToFront(QStringLiteral("Google-chrome"), { QStringLiteral("Cats - YouTube") });
    desk.poll();
    ASSERT_EQ(desk.detected.size(), 3);
    EXPECT_EQ(desk.detected.last().appName, QStringLiteral("YouTube"));
}

TEST(MeetingDetector, WithoutACallbackADetectionIsStillMarkedOffered)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("zoom"), {});
    auto& detector = desk.make();
    // make() has set a callback, so it is cleared before the start. The detection then happens
    // with nobody listening, and attaching a callback afterwards must not bring it back.
    detector.onMeetingDetected = nullptr;
    desk.start();
    detector.onMeetingDetected = [&desk](const DetectedMeeting& meeting) { desk.detected << meeting; };
    desk.poll();
    EXPECT_TRUE(desk.detected.isEmpty());
}

TEST(MeetingDetector, ALookStillOutWhenStoppedOffersNothing)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("zoom"), {});
    auto& detector = desk.make();
    // Uses the detector's own start(), since the desk's would settle and let the look finish. No
    // events are drained before stop(), so the result cannot have reached the main thread yet.
    detector.start();
    detector.stop();
    desk.settle();
    EXPECT_TRUE(desk.detected.isEmpty());
    // The dropped look must not use up the one offer for Zoom, so a new start has to find it
    // again.
    desk.start();
    EXPECT_EQ(desk.detected.size(), 1) << "not marked offered while switched off";
}

TEST(MeetingDetector, TheTimeBasedNameIsTheLocalesShortTime)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("zoom"), { QStringLiteral("Zoom Workplace") });
    auto env = desk.environment();
    // Without a formatter of its own the detector has to fall back to the system's short time. The
    // expected text is built from the same clock value through NoteDateFormatter, so the test
    // holds in any locale.
    env.shortTime = nullptr;
    const QDateTime at = env.clock();
    // A local detector built after the desk, so it is destroyed before the `detected` list its
    // callback writes to.
    MeetingDetector detector(env);
    detector.onMeetingDetected = [&desk](const DetectedMeeting& meeting) { desk.detected << meeting; };
    detector.start();
    desk.settle();
    ASSERT_EQ(desk.detected.size(), 1);
    EXPECT_EQ(
        desk.detected.first().suggestedName, QStringLiteral("Zoom \u2014 ") + NoteDateFormatter::system().endText(at));
}

// The search passes over the first text field because its words are no address, and over the label
// because of its role, although its text would qualify. It then takes the field inside the tool
// bar. A breadth-first search would reach `later` first, as that one hangs directly below the
// window.
TEST(MeetingDetector, TheAddressIsTheFirstAddressFieldDepthFirst)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("firefox"), { QStringLiteral("Demo | Loom") });
    auto window = FakeAccessibleElement::make(QStringLiteral("AXWindow"));
    auto search = window->add(FakeAccessibleElement::make(QStringLiteral("AXTextField")));
    search->text = QStringLiteral("loom demo video");
    auto toolbar = window->add(FakeAccessibleElement::make(QStringLiteral("tool bar")));
    auto label = toolbar->add(FakeAccessibleElement::make(QStringLiteral("label")));
    label->text = QStringLiteral("https://label.example.com");
    auto address = toolbar->add(FakeAccessibleElement::make(QStringLiteral("AXTextField")));
    address->text = QStringLiteral("www.loom.com/share/abc");
    auto later = window->add(FakeAccessibleElement::make(QStringLiteral("AXTextField")));
    later->text = QStringLiteral("https://later.example.com");
    desk.reader->windows.insert(frontPID, window);
    desk.make();
    desk.start();
    ASSERT_EQ(desk.detected.size(), 1);
    EXPECT_EQ(desk.detected.first().sourceURL, QStringLiteral("www.loom.com/share/abc"));
}

TEST(MeetingDetector, OnlyTheFirstTwentyChildrenAreSearched)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("firefox"), { QStringLiteral("Demo | Loom") });
    auto window = FakeAccessibleElement::make(QStringLiteral("AXWindow"));
    // The buttons fill all the places that are searched, so the text field added next is the first
    // child beyond the limit. The video must still be offered, only without an address.
    for (int i = 0; i < MeetingDetector::addressFieldChildLimit; ++i) {
        window->add(FakeAccessibleElement::make(QStringLiteral("push button")));
    }
    window->add(FakeAccessibleElement::make(QStringLiteral("AXTextField")))->text = loomAddress;
    desk.reader->windows.insert(frontPID, window);
    desk.make();
    desk.start();
    ASSERT_EQ(desk.detected.size(), 1);
    EXPECT_EQ(desk.detected.first().sourceURL, std::nullopt);
}

TEST(MeetingDetector, TheAddressIsReadOnTheReadersThreadAndAnsweredLater)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("firefox"), { QStringLiteral("Demo | Loom") });
    desk.addressField(loomAddress);
    // The reader now keeps the work it is given. After start() the titles have been read and a
    // single address read is waiting, and the offer is held back until that answer arrives.
    desk.reader->holdWork = true;
    desk.make();
    desk.start();
    EXPECT_TRUE(desk.detected.isEmpty()) << "the reader has not answered";
    ASSERT_EQ(desk.reader->heldWork.size(), 1);
    desk.reader->runHeldWork();
    desk.settle();
    ASSERT_EQ(desk.detected.size(), 1);
    EXPECT_EQ(desk.detected.first().sourceURL, loomAddress);
}

// A missing reader costs only the address: the offer is still made, with the name taken from the
// title.
TEST(MeetingDetector, WithoutAnAccessibilityReaderAVideoHasNoAddress)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("firefox"), { QStringLiteral("Demo | Loom") });
    auto env = desk.environment();
    env.focusReader = nullptr; // none installed in the tests either
    MeetingDetector detector(env);
    detector.onMeetingDetected = [&desk](const DetectedMeeting& meeting) { desk.detected << meeting; };
    detector.start();
    desk.settle();
    ASSERT_EQ(desk.detected.size(), 1);
    EXPECT_EQ(desk.detected.first().suggestedName, QStringLiteral("Loom \u2014 Demo"));
    EXPECT_EQ(desk.detected.first().sourceURL, std::nullopt);
}

// Covers two moments of destruction. First the address read is already waiting at the reader when
// the detector goes; later a new detector goes right after its start, before its first look has
// come back. In both the late result must find the detector gone and neither call into it nor
// reach `detected`.
TEST(MeetingDetector, ADetectorGoneBeforeItsReadsComeBackReportsNothing)
{
    DetectorDesk desk;
    desk.bringToFront(QStringLiteral("firefox"), { QStringLiteral("Demo | Loom") });
    desk.addressField(loomAddress);
    desk.reader->holdWork = true;
    desk.make();
    desk.start();
    desk.detector.reset();
    desk.reader->runHeldWork();
    desk.settle();
    EXPECT_TRUE(desk.detected.isEmpty());

    desk.make();
    // Goes around the desk's start(), which would settle and so let the first look come back
    // before the reset.
    desk.detector->start();
    desk.detector.reset();
    desk.settle();
    EXPECT_TRUE(desk.detected.isEmpty());
}

namespace {

// `accepted` is the exact text to be returned, not just a yes or no, so trimming and letter case
// are checked as well.
struct AddressCase {
    const char* label;
    QString value;
    std::optional<QString> accepted;
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.label; }
};

class MeetingDetectorAddresses : public ::testing::TestWithParam<AddressCase> { };

} // namespace

TEST_P(MeetingDetectorAddresses, TakesOnlyAnAddress)
{
    const auto& c = GetParam();
    EXPECT_EQ(MeetingDetector::acceptedAddress(c.value), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(MeetingDetector, MeetingDetectorAddresses,
    ::testing::Values(
        AddressCase { "HttpsURL", "https://www.loom.com/share/abc", QStringLiteral("https://www.loom.com/share/abc") },
        AddressCase { "HttpURL", "http://example.com", QStringLiteral("http://example.com") },
        AddressCase { "UpperCaseScheme", "HTTPS://vimeo.com/1", QStringLiteral("HTTPS://vimeo.com/1") },
        AddressCase { "HostAndPath", "www.loom.com/share/abc", QStringLiteral("www.loom.com/share/abc") },
        AddressCase { "BareHost", "loom.com", QStringLiteral("loom.com") },
        AddressCase { "HostWithPort", "localhost.localdomain:8080/x", QStringLiteral("localhost.localdomain:8080/x") },
        AddressCase { "SurroundingBlanks", "  https://vimeo.com/1  ", QStringLiteral("https://vimeo.com/1") },
        AddressCase { "SearchWords", "how to use zoom.us", std::nullopt },
        AddressCase { "OneWord", "hello", std::nullopt },
        AddressCase { "ChatMessage", "see you at 3.30", std::nullopt },
        AddressCase { "NumberWithDot", "1.5", std::nullopt },
        AddressCase { "SentenceEndingInADot", "thanks.", std::nullopt },
        AddressCase { "MailAddress", "dana@example.com", std::nullopt },
        AddressCase { "OtherScheme", "ftp://example.com/file", std::nullopt },
        AddressCase { "ScriptScheme", "javascript:alert(1)", std::nullopt },
        AddressCase { "SchemeWithoutHost", "https://", std::nullopt },
        AddressCase { "URLWithBlank", "https://example.com/a b", std::nullopt },
        AddressCase { "Empty", "", std::nullopt }),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.label); });
