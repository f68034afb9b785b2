// The release-feed probe against a feed served on 127.0.0.1, the version order, the schedule and
// the release page.
#include "App/LazyUpdaterController.h"
#include "App/UpdaterController.h"
#include "Support/AppIdentity.h"
#include "Support/UserDefaults.h"

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedHttpProxy.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Sets the status and the body only; the other fields of the route keep their defaults.
LocalHttpServer::Route answer(int status, QByteArray body)
{
    LocalHttpServer::Route route;
    route.status = status;
    route.body = std::move(body);
    return route;
}

// Counts a signal's emissions.
struct SignalCount {
    int count = 0;
    // Takes a signal with any arguments: the lambda has no parameters, and Qt drops what a slot
    // does not take. Connect it before the action under test, as earlier emissions are not
    // counted.
    template <class Sender, class Signal> SignalCount(Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, sender, [this] { ++count; });
    }
};

// Writes the items in the given order, which matters because the first version in the text is the
// one that counts. The plain version element is 100 in each item, so a reader that took it for the
// release version would give wrong answers.
QByteArray feedOf(std::initializer_list<const char*> versions)
{
    QByteArray feed
        = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
          "<rss version=\"2.0\" xmlns:vorntsaffel=\"https://vorntsaffel.example/xml-namespaces/releases\">\n"
          "<channel><title>VorntSaffel</title>\n";
    for (const char* version : versions) {
        feed += QByteArray("<item><title>Version ") + version + "</title>"
            + "<vorntsaffel:version>100</vorntsaffel:version>" + "<vorntsaffel:shortVersionString>" + version
            + "</vorntsaffel:shortVersionString></item>\n";
    }
    return feed + "</channel></rss>\n";
}

// A fresh, empty standard preferences for the test's lifetime.
struct FreshPreferences {
    // Initialised before the constructor's body runs, so it holds the earlier preferences and not
    // the fresh ones. The destructor puts them back.
    std::shared_ptr<UserDefaults> saved = UserDefaults::standard();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    FreshPreferences() { UserDefaults::setStandard(defaults); }
    ~FreshPreferences() { UserDefaults::setStandard(saved); }
};

// A controller whose probe is started by the test (the scheduled work is kept, not timed).
struct Probe {
    // The work the controller handed to its schedule. It stays here until run() or the test calls
    // it.
    std::function<void()> scheduled;
    // Stays at -1 until something is scheduled, a value that no real delay has.
    std::chrono::milliseconds delay { -1 };
    int schedules = 0;
    QList<QUrl> opened;
    std::unique_ptr<UpdaterController> controller;

    QList<AlertContent> alerts;

    // Builds the environment first and passes it to the other constructor, so both ways of making
    // a Probe record the same things.
    Probe(std::optional<QUrl> feed, QString running)
        : Probe(environmentOf(std::move(feed), std::move(running)))
    {
    }

    // The given addresses and version, with the schedule, the browser and the alerts recorded.
    explicit Probe(UpdaterController::Environment environment)
    {
        // Replaces the schedule, the browser and the alert of the environment, also those of the
        // standard one, so no test waits for the timer or opens a window. The functions keep
        // `this`, so a Probe has to stay where it was built.
        environment.schedule = [this](std::chrono::milliseconds d, std::function<void()> work) {
            ++schedules;
            delay = d;
            scheduled = std::move(work);
        };
        environment.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        environment.showAlert = [this](const AlertContent& alert) { alerts << alert; };
        // Comes last because the controller schedules its probe while it is being built, and the
        // recording functions must be in place by then.
        controller = std::make_unique<UpdaterController>(std::move(environment));
    }

    // Static, since it is called in the constructor's initialiser, before there is a complete
    // object.
    static UpdaterController::Environment environmentOf(std::optional<QUrl> feed, QString running)
    {
        UpdaterController::Environment environment;
        environment.feedAddress = std::move(feed);
        environment.releasePage = QUrl(QStringLiteral("https://vorntsaffel.example/releases"));
        environment.runningVersion = std::move(running);
        return environment;
    }

    // Runs the scheduled probe and waits until it has ended.
    bool run()
    {
        // Connected before the work starts, so a probe that ends within the call, as one without a
        // feed may, is counted too.
        SignalCount finished(controller.get(), &UpdaterController::probeFinished);
        scheduled();
        // Fails after 10 s if the probe never reports its end. The signal is expected after
        // failures too, so true says that the probe ended, not that it found a version.
        return spinUntil([&] { return finished.count > 0; }, 10s);
    }
};

} // namespace

// 1.10 is newer than 1.9 because 10 is more than 9. Compared as text or as decimal fractions the
// order would be the other way round.
TEST(UpdaterController, ANewerFeedVersionMakesAnUpdateAvailable)
{
    LocalHttpServer server;
    server.setRoute(QStringLiteral("/appcast.xml"), answer(200, feedOf({ "1.10" })));
    Probe probe(QUrl(server.baseAddress() + QStringLiteral("/appcast.xml")), QStringLiteral("1.9"));
    SignalCount changed(probe.controller.get(), &UpdaterController::updateAvailableChanged);

    EXPECT_FALSE(probe.controller->updateAvailable());
    // Building the controller schedules one probe, 15 s ahead, and sends nothing by itself.
    EXPECT_EQ(probe.schedules, 1);
    EXPECT_EQ(probe.delay, 15s);
    EXPECT_TRUE(server.requestedPaths().isEmpty()); // nothing before the scheduled time

    ASSERT_TRUE(probe.run());
    EXPECT_TRUE(probe.controller->updateAvailable());
    // The signal comes once, for the change from false to true.
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(server.requestedPaths(), QStringList { QStringLiteral("/appcast.xml") });
}

// Equal and older versions do not count. With 2.0 in the feed and 10.0 running, a comparison as
// text would wrongly report an update, since "2" sorts after "1".
TEST(UpdaterController, OnlyANewerFirstReleaseCounts)
{
    const struct {
        QByteArray feed;
        const char* running;
        bool available;
    } cases[] = {
        { feedOf({ "1.9" }), "1.9", false },
        { feedOf({ "1.8" }), "1.9", false },
        { feedOf({ "0.1.0" }), "0.1.0", false },
        { feedOf({ "0.2.0" }), "0.1.0", true },
        { feedOf({ "2.0" }), "10.0", false },
        // several releases: only the first element in the text counts
        { feedOf({ "1.0", "3.0" }), "2.0", false },
        { feedOf({ "3.0", "1.0" }), "2.0", true },
    };
    for (const auto& c : cases) {
        // A server and a controller of its own for each case, so no result carries over from the
        // one before.
        LocalHttpServer server;
        server.setRoute(QStringLiteral("/feed"), answer(200, c.feed));
        Probe probe(QUrl(server.baseAddress() + QStringLiteral("/feed")), QString::fromLatin1(c.running));
        ASSERT_TRUE(probe.run());
        EXPECT_EQ(probe.controller->updateAvailable(), c.available) << c.feed.constData() << " running " << c.running;
    }
}

// Each feed fails in another way: no such path, no version element, broken text, an error status
// and no server. In each case the probe has to end, report no update and emit no change.
TEST(UpdaterController, AFailedProbeStaysQuiet)
{
    LocalHttpServer server;
    // The title says 2.0, which is newer than 1.0, but the title is not where the version is read
    // from.
    server.setRoute(QStringLiteral("/missing-element"),
        answer(200, "<rss><channel><item><title>2.0</title></item></channel></rss>"));
    // The bytes ff and fe cannot occur in UTF-8. The text before them starts with 9, so a reader
    // that skipped or replaced them could find a version newer than 1.0.
    server.setRoute(QStringLiteral("/not-utf8"),
        answer(200, "<vorntsaffel:shortVersionString>9.\xff\xfe</vorntsaffel:shortVersionString>"));
    // The body is a good feed with a newer version, so only the status 500 can keep it from
    // counting.
    server.setRoute(QStringLiteral("/server-error"), answer(500, feedOf({ "9.0" })));
    const QString base = server.baseAddress();

    // an address nobody listens on: take a free port from a server that is then gone
    QString closedPort;
    {
        // The inner block ends the server's life and frees its port before the probe runs.
        LocalHttpServer gone;
        closedPort = gone.baseAddress() + QStringLiteral("/appcast.xml");
    }

    const QString feeds[] = { base + QStringLiteral("/nothing-here"), base + QStringLiteral("/missing-element"),
        base + QStringLiteral("/not-utf8"), base + QStringLiteral("/server-error"), closedPort };
    for (const QString& feed : feeds) {
        Probe probe(QUrl(feed), QStringLiteral("1.0"));
        SignalCount changed(probe.controller.get(), &UpdaterController::updateAvailableChanged);
        ASSERT_TRUE(probe.run()) << feed.toStdString();
        EXPECT_FALSE(probe.controller->updateAvailable()) << feed.toStdString();
        EXPECT_EQ(changed.count, 0) << feed.toStdString();
    }

    // the running version unknown: no answer either
    server.setRoute(QStringLiteral("/feed"), answer(200, feedOf({ "9.0" })));
    // With an empty running version there is nothing to compare 9.0 with, so even a good feed
    // gives no update.
    Probe unknownVersion(QUrl(base + QStringLiteral("/feed")), QString());
    ASSERT_TRUE(unknownVersion.run());
    EXPECT_FALSE(unknownVersion.controller->updateAvailable());
}

TEST(UpdaterController, NoFeedOrAnUnsafeAddressMakesNoRequest)
{
    LocalHttpServer server;
    server.setRoute(QStringLiteral("/feed"), answer(200, feedOf({ "9.0" })));
    // The host, port and path are those of the working route; only the scheme differs. If the
    // address were asked at all, the path would turn up at the server or the scheme would be the
    // cause.
    const QUrl ftp(
        server.baseAddress().replace(QStringLiteral("http:"), QStringLiteral("ftp:")) + QStringLiteral("/feed"));

    Probe noFeed(std::nullopt, QStringLiteral("1.0"));
    // A probe without a feed still reports its end, so code that waits for the signal does not
    // hang.
    ASSERT_TRUE(noFeed.run());
    Probe wrongScheme(ftp, QStringLiteral("1.0"));
    ASSERT_TRUE(wrongScheme.run());
    EXPECT_FALSE(noFeed.controller->updateAvailable());
    EXPECT_FALSE(wrongScheme.controller->updateAvailable());
    EXPECT_TRUE(server.requestedPaths().isEmpty());

    // plain http only on the loopback interface; https anywhere
    EXPECT_TRUE(
        UpdaterController::isAllowedFeedAddress(QUrl(QStringLiteral("https://vorntsaffel.example/appcast.xml"))));
    EXPECT_TRUE(UpdaterController::isAllowedFeedAddress(QUrl(QStringLiteral("http://127.0.0.1:8080/appcast.xml"))));
    EXPECT_TRUE(UpdaterController::isAllowedFeedAddress(QUrl(QStringLiteral("http://localhost/appcast.xml"))));
    EXPECT_TRUE(UpdaterController::isAllowedFeedAddress(QUrl(QStringLiteral("http://[::1]/appcast.xml"))));
    // Plain http is refused for a host name that is not the loopback one, and also for an address
    // of a private network such as 10.0.0.1.
    EXPECT_FALSE(
        UpdaterController::isAllowedFeedAddress(QUrl(QStringLiteral("http://vorntsaffel.example/appcast.xml"))));
    EXPECT_FALSE(UpdaterController::isAllowedFeedAddress(QUrl(QStringLiteral("http://10.0.0.1/appcast.xml"))));
    EXPECT_FALSE(UpdaterController::isAllowedFeedAddress(QUrl(QStringLiteral("file:///etc/passwd"))));
    // An empty address is refused as well.
    EXPECT_FALSE(UpdaterController::isAllowedFeedAddress(QUrl()));
}

TEST(UpdaterController, TheProbeRunsOnceOnItsTimerAndNotForAReleasedController)
{
    LocalHttpServer server;
    server.setRoute(QStringLiteral("/feed"), answer(200, feedOf({ "9.0" })));

    // the default schedule: a timer of the given delay, once
    UpdaterController::Environment environment;
    // The schedule is left unset here, so the controller uses its own timer; the delay is cut to
    // 50 ms to keep the test short.
    environment.feedAddress = QUrl(server.baseAddress() + QStringLiteral("/feed"));
    environment.runningVersion = QStringLiteral("1.0");
    environment.probeDelay = 50ms;
    UpdaterController timed(environment);
    ASSERT_TRUE(spinUntil([&] { return timed.updateAvailable(); }, 10s));
    // Six times the delay: a timer that repeated would have sent a second request by now.
    runEventsFor(300ms);
    EXPECT_EQ(server.requestedPaths().size(), 1);

    // a released controller skips its scheduled probe
    Probe released(QUrl(server.baseAddress() + QStringLiteral("/feed")), QStringLiteral("1.0"));
    // The Probe still holds the scheduled work after its controller is destroyed. Calling it must
    // neither touch the dead controller nor send a request, so the count of the shared server
    // stays at 1.
    released.controller.reset();
    released.scheduled();
    runEventsFor(200ms);
    EXPECT_EQ(server.requestedPaths().size(), 1);
}

// Runs of digits are compared by value and not by character, which makes 1.09 equal to 1.9. A
// version with a further part is greater than the same one without it, and letters decide where
// the numbers are equal.
TEST(UpdaterController, VersionsCompareByTheValueOfTheirNumbers)
{
    using UC = UpdaterController;
    EXPECT_EQ(UC::compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), std::strong_ordering::greater);
    EXPECT_EQ(UC::compareVersions(QStringLiteral("1.9"), QStringLiteral("1.10")), std::strong_ordering::less);
    EXPECT_EQ(UC::compareVersions(QStringLiteral("1.9"), QStringLiteral("1.9")), std::strong_ordering::equal);
    EXPECT_EQ(UC::compareVersions(QStringLiteral("1.09"), QStringLiteral("1.9")), std::strong_ordering::equal);
    EXPECT_EQ(UC::compareVersions(QStringLiteral("2.0"), QStringLiteral("10.0")), std::strong_ordering::less);
    EXPECT_EQ(UC::compareVersions(QStringLiteral("1.0.1"), QStringLiteral("1.0")), std::strong_ordering::greater);
    EXPECT_EQ(UC::compareVersions(QStringLiteral("1.2b"), QStringLiteral("1.2a")), std::strong_ordering::greater);
    // Thirty digits do not fit into a 64-bit integer, whose largest value has 20, so the
    // comparison must not depend on such a conversion.
    EXPECT_EQ(UC::compareVersions(QStringLiteral("123456789012345678901234567890"), QStringLiteral("99")),
        std::strong_ordering::greater);

    // The first of several versions is returned. Without its namespace prefix the element is not
    // recognised, and the answer is no value, not an empty string.
    EXPECT_EQ(UC::feedVersion(QString::fromUtf8(feedOf({ "1.2.3", "1.0" }))), QStringLiteral("1.2.3"));
    EXPECT_EQ(UC::feedVersion(QStringLiteral("<shortVersionString>1.0</shortVersionString>")), std::nullopt);
}

// Both the feed and the page have to be set before the page opens. The alert names the setting
// that is lacking, and the feed when both are.
TEST(UpdaterController, CheckForUpdatesOpensTheReleasePageOnlyWhenUpdatesAreConfigured)
{
    const QUrl feed(QStringLiteral("https://vorntsaffel.example/appcast.xml"));
    const QUrl page(QStringLiteral("https://vorntsaffel.example/releases"));
    const struct {
        std::optional<QUrl> feed;
        QUrl page;
        bool opens;
        // Null for the case that opens the page, where no alert text is read.
        const char* detailNames;
    } cases[] = {
        { feed, page, true, nullptr },
        { std::nullopt, page, false, "\"updateFeedURL\"" },
        { std::nullopt, QUrl(), false, "\"updateFeedURL\"" },
        { feed, QUrl(), false, "\"releasePageURL\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(
            (c.feed ? c.feed->toString() : QStringLiteral("<no feed>")) + QStringLiteral(" | ") + c.page.toString())
                         .toStdString());
        UpdaterController::Environment environment;
        environment.feedAddress = c.feed;
        environment.releasePage = c.page;
        // The Probe puts its recording functions over the schedule, browser and alert only; the
        // addresses of the case stay as given.
        Probe probe(environment);
        // Called without running the scheduled probe: the user's check depends on the addresses
        // and not on an earlier result.
        probe.controller->checkForUpdates();
        if (c.opens) {
            EXPECT_EQ(probe.opened, QList<QUrl> { page });
            EXPECT_TRUE(probe.alerts.isEmpty());
            // The checks below expect an alert, so the case that opened the page has to leave the
            // loop here.
            continue;
        }
        EXPECT_TRUE(probe.opened.isEmpty());
        ASSERT_EQ(probe.alerts.size(), 1);
        EXPECT_EQ(probe.alerts[0].messageText, QStringLiteral("Updates are not configured."));
        EXPECT_TRUE(probe.alerts[0].informativeText.contains(QLatin1String(c.detailNames)))
            << probe.alerts[0].informativeText.toStdString();
        EXPECT_EQ(probe.alerts[0].buttons, QStringList { QStringLiteral("OK") });
    }
}

// The preferences are read at each call of standardEnvironment(), so the test asks for a new
// environment after each change; one made earlier keeps its old addresses.
TEST(UpdaterController, TheStandardEnvironmentTakesTheAddressesFromThePreferencesOnly)
{
    FreshPreferences preferences;
    const auto& defaults = preferences.defaults;

    // nothing built in
    UpdaterController::Environment standard = UpdaterController::standardEnvironment();
    EXPECT_EQ(standard.feedAddress, std::nullopt);
    EXPECT_FALSE(standard.releasePage.isValid());
    EXPECT_EQ(standard.runningVersion, AppIdentity::version());
    EXPECT_EQ(standard.probeDelay, 15s);
    EXPECT_FALSE(AppIdentity::version().isEmpty());

    defaults->set(UpdaterController::Keys::updateFeedURL, QStringLiteral("http://127.0.0.1:9/feed.xml"));
    defaults->set(UpdaterController::Keys::releasePageURL, QStringLiteral("https://example.org/r"));
    standard = UpdaterController::standardEnvironment();
    EXPECT_EQ(standard.feedAddress, QUrl(QStringLiteral("http://127.0.0.1:9/feed.xml")));
    EXPECT_EQ(standard.releasePage, QUrl(QStringLiteral("https://example.org/r")));

    // an empty or blank preference is none
    defaults->set(UpdaterController::Keys::updateFeedURL, QStringLiteral(""));
    // Blanks count as unset like the empty string, so neither turns into an address.
    defaults->set(UpdaterController::Keys::releasePageURL, QStringLiteral("  "));
    standard = UpdaterController::standardEnvironment();
    EXPECT_EQ(standard.feedAddress, std::nullopt);
    EXPECT_FALSE(standard.releasePage.isValid());
}

// Three stages share one server: a probe through the proxy that proves a request would be noticed,
// a launch with empty preferences that sends nothing, and a launch with both addresses set. The
// request list grows across them, so the later counts include the first stage.
TEST(UpdaterController, WithTheDefaultPreferencesNothingIsRequestedUntilTheFeedIsSet)
{
    FreshPreferences preferences;
    // The server stands in for the feed and, as the process's proxy, for every other host.
    LocalHttpServer server;
    // 99.0 is far above any version these probes run with, so reading this feed would show as an
    // available update.
    server.setRoute(QStringLiteral("/appcast.xml"), answer(200, feedOf({ "99.0" })));
    // Optional, so that the proxy can be removed in the middle of the test, before the feed is
    // read directly.
    auto proxy = std::make_optional<ScopedHttpProxy>(server);

    // The proxy catches a feed anywhere: a feed on any host would be seen.
    {
        // An https address behind an http proxy first sends CONNECT with host and port, here port
        // 443. Recording that is enough: the probe ends without a feed, and nothing goes to the
        // named host itself.
        Probe anywhere(QUrl(QStringLiteral("https://updates.vorntsaffel.example/appcast.xml")), QStringLiteral("1.0"));
        ASSERT_TRUE(anywhere.run());
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests()[0].method, QByteArray("CONNECT"));
        EXPECT_EQ(server.requests()[0].target, QStringLiteral("updates.vorntsaffel.example:443"));
    }

    // Default preferences: the scheduled probe (the only timed work, due 15 s after launch) and
    // the user's check request nothing; the check says that updates are not configured.
    {
        Probe launch(UpdaterController::standardEnvironment());
        ASSERT_EQ(launch.schedules, 1);
        EXPECT_LE(launch.delay, 20s);
        ASSERT_TRUE(launch.run());
        launch.controller->checkForUpdates();
        // Gives a request that starts late the time to arrive before the count is checked.
        runEventsFor(300ms);
        // The one request is still the CONNECT of the first stage. A second would mean that the
        // launch or the check had asked for something.
        EXPECT_EQ(server.requests().size(), 1) << server.requestedPaths().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(launch.opened.isEmpty());
        ASSERT_EQ(launch.alerts.size(), 1);
        EXPECT_EQ(launch.alerts[0].messageText, QStringLiteral("Updates are not configured."));
        EXPECT_FALSE(launch.controller->updateAvailable());
    }

    // The feed and page set in the preferences: the probe reads that feed (directly, on the
    // loopback interface), and the check opens the page.
    proxy.reset();
    // Set before the next Probe is made, since the controller gets its addresses when its
    // environment is built.
    preferences.defaults->set(
        UpdaterController::Keys::updateFeedURL, QString(server.baseAddress() + QStringLiteral("/appcast.xml")));
    preferences.defaults->set(
        UpdaterController::Keys::releasePageURL, QStringLiteral("https://vorntsaffel.example/releases"));
    {
        Probe launch(UpdaterController::standardEnvironment());
        ASSERT_TRUE(launch.run());
        // mid(1) leaves out the CONNECT, so exactly one request was added: the feed itself.
        EXPECT_EQ(server.requestedPaths().mid(1), QStringList { QStringLiteral("/appcast.xml") });
        EXPECT_TRUE(launch.controller->updateAvailable());
        launch.controller->checkForUpdates();
        EXPECT_EQ(launch.opened, QList<QUrl> { QUrl(QStringLiteral("https://vorntsaffel.example/releases")) });
        EXPECT_TRUE(launch.alerts.isEmpty());
    }
}

// Asking for the existing controller does not make one, so code can look whether there is one
// without starting the updater. The first call of controller() makes it, and later calls return
// the same object.
TEST(UpdaterController, TheLazyHolderMakesOneControllerOnFirstRead)
{
    int made = 0;
    LazyUpdaterController lazy([&] {
        ++made;
        UpdaterController::Environment environment;
        // A schedule that drops the work, so the controller made here never probes and leaves no
        // timer behind.
        environment.schedule = [](auto, auto) {};
        return std::make_unique<UpdaterController>(environment);
    });
    EXPECT_EQ(lazy.existingController(), nullptr);
    EXPECT_EQ(made, 0);
    UpdaterController* first = &lazy.controller();
    EXPECT_EQ(&lazy.controller(), first);
    EXPECT_EQ(lazy.existingController(), first);
    EXPECT_EQ(made, 1);
}
