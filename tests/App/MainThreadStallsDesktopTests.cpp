// The main thread stays free while other applications take their time: a clipboard owner that
// answers late during a paste, media players that never answer during start-up and a dictation.
// A watchdog timer on the main thread measures the longest stretch it was held.
#include "App/AppState.h"
#include "Input/FocusedElementLocator.h"
#include "Input/TextPaster.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/PermissionChecker.h"
#include "Platform/WindowListService.h"

#include "AppStateTestRig.h"
#include "DesktopPasteTarget.h"
#include "support/MainThreadWatchdog.h"
#include "support/PasteTargetProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <atomic>

namespace {

// The longest the main thread may be held at a stretch.
constexpr qint64 stallBoundMs = 100;

struct InstalledDesktop {
    InstalledDesktop() { LinuxDesktopPlatform::install(); }
    ~InstalledDesktop() { DesktopPlatform::install({}); }
};

// A media player on the session bus that takes every call and never answers.
class SilentPlayerObject : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }
    std::atomic<int> calls{0};
};

class SilentMprisPlayer {
public:
    explicit SilentMprisPlayer(const QString& name)
        : connectionName_(QStringLiteral("silent-mpris-") + name)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
        bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &object_);
        registered_ = bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name);
    }
    ~SilentMprisPlayer()
    {
        QDBusConnection(connectionName_).unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    bool registered() const { return registered_; }
    int calls() const { return object_.calls.load(); }

private:
    QString connectionName_;
    SilentPlayerObject object_;
    bool registered_ = false;
};

}  // namespace

namespace appstatetest {

class MainThreadStalls : public AppStateRig {};

TEST_F(MainThreadStalls, APasteWhileTheClipboardOwnerAnswersAfterThreeSeconds)
{
    InstalledDesktop desktop;
    PasteTargetProcess owner({QStringLiteral("--slow-clipboard"), QStringLiteral("3000"), QStringLiteral("--title"),
                              QStringLiteral("Slow Owner")});
    ASSERT_TRUE(owner.waitUntilReady());
    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(waitUntilFocusedForPaste(target));

    MainThreadWatchdog watchdog;
    TextPaster paster;
    bool ended = false;
    paster.onPasteEnd = [&] { ended = true; };
    EXPECT_EQ(pasteprobes::pasteAndWait(paster, QStringLiteral("dictated words")), PasteResult::pasted);
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_TRUE(spinUntil([&] { return target.lastText() == QLatin1String("dictated words"); }))
        << target.lines().join(QLatin1Char('\n')).toStdString();
    // and a while after, when the owner's late answers come in
    runEventsFor(std::chrono::milliseconds(3500));
    const qint64 gap = watchdog.largestGapMs();
    RecordProperty("largestGapMs", int(gap));
    std::fprintf(stderr, "largest main-thread gap during the paste: %lld ms\n", static_cast<long long>(gap));
    EXPECT_LE(gap, stallBoundMs) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainThreadStalls, APasteIntoAnApplicationWhoseAccessibilityAnswersSlowly)
{
    InstalledDesktop desktop;
    // every accessibility call waits 1.5 s in the target's handler: longer than a call may take
    PasteTargetProcess target({QStringLiteral("--slow-accessibility"), QStringLiteral("1500"), QStringLiteral("--title"),
                               QStringLiteral("Slow Accessibility")});
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto active = DesktopPlatform::services().windows->activeApplication();
            return active && active->processID == target.pid();
        }));

    MainThreadWatchdog watchdog;
    TextPaster paster;
    bool ended = false;
    paster.onPasteEnd = [&] { ended = true; };
    QElapsedTimer clock;
    clock.start();
    std::optional<PasteResult> result;
    qint64 decidedAfterMs = -1;
    paster.paste(QStringLiteral("dictated words"), [&](PasteResult r) {
        result = r;
        decidedAfterMs = clock.elapsed();
    });
    ASSERT_TRUE(spinUntil([&] { return result.has_value() && ended; }, std::chrono::seconds(20)));
    const qint64 gap = watchdog.largestGapMs();
    RecordProperty("largestGapMs", int(gap));
    std::fprintf(stderr, "largest main-thread gap while the target's accessibility answered slowly: %lld ms "
                 "(decided after %lld ms)\n", static_cast<long long>(gap), static_cast<long long>(decidedAfterMs));
    EXPECT_GE(decidedAfterMs, 200) << "the probes waited on the slow application";
    EXPECT_LE(gap, stallBoundMs) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainThreadStalls, StartUpAndADictationWhileMediaPlayersNeverAnswer)
{
    InstalledDesktop desktop;
    SilentMprisPlayer first(QStringLiteral("vsstallone"));
    SilentMprisPlayer second(QStringLiteral("vsstalltwo"));
    ASSERT_TRUE(first.registered());
    ASSERT_TRUE(second.registered());
    // the permission probes are someone else's: only the players are measured here
    const PermissionChecker::Client savedClient = PermissionChecker::current();
    PermissionChecker::current() = PermissionChecker::Client::testClient();
    PermissionChecker::current().checkAccessibility = [] { return true; };
    PermissionChecker::current().microphoneStatus = [] { return MicrophonePermissionStatus::granted; };
    struct Restore {
        PermissionChecker::Client client;
        ~Restore() { PermissionChecker::current() = client; }
    } restore{savedClient};
    microphone->format = MicrophoneCapture::Format{16000, 1, QStringLiteral("<fake 16 kHz mono>")};
    standard->set(QStringLiteral("onboardingCompleted"), true);

    MainThreadWatchdog watchdog;
    auto& app = build();
    app.settings().setCleanupEnabled(false);
    auto started = app.initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }, std::chrono::seconds(20)));
    ASSERT_EQ(app.status(), AppStatus::ready);
    const qint64 startUpGap = watchdog.largestGapMs();
    RecordProperty("largestStartUpGapMs", int(startUpGap));
    std::fprintf(stderr, "largest main-thread gap during start-up: %lld ms\n", static_cast<long long>(startUpGap));
    EXPECT_LE(startUpGap, stallBoundMs) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
    watchdog.reset();

    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.isRecording(); }));
    ASSERT_TRUE(microphone->deliver(std::vector<float>(9000, 0.25f)));
    ASSERT_TRUE(spinUntil([&] { return first.calls() > 0 && second.calls() > 0; }))
        << "the players were asked whether they play";
    // the players' time-outs run out while the dictation goes on
    runEventsFor(std::chrono::milliseconds(700));
    hotkeyMonitor->onPushToTalkStop();
    ASSERT_TRUE(spinUntil([&] { return !app.isTranscribing() && app.status() == AppStatus::ready; }));

    const qint64 gap = watchdog.largestGapMs();
    RecordProperty("largestGapMs", int(gap));
    std::fprintf(stderr, "largest main-thread gap during the dictation: %lld ms\n", static_cast<long long>(gap));
    EXPECT_LE(gap, stallBoundMs) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

}  // namespace appstatetest
