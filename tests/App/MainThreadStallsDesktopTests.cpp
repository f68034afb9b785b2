// The main thread stays free while other applications take their time: a clipboard owner that
// answers late during a paste, media players that never answer during start-up and a dictation,
// an X server that another client holds while the frontmost application changes. A watchdog
// timer on the main thread measures the longest stretch it was held.
#include "App/AppStartup.h"
#include "App/AppState.h"
#include "App/DictationRoad.h"
#include "Input/FocusedElementLocator.h"
#include "Input/PasteTargetMonitor.h"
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
#include <thread>

#include <poll.h>

#include "support/XTestPointer.h"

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
    std::atomic<int> calls { 0 };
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

// Another client that holds the X server (XGrabServer) for `hold` as soon as the active window
// changes: meanwhile the server answers no other client, as a server starved by a busy client
// answers late. On a connection and a thread of its own.
class ServerHoldOnActivation {
public:
    explicit ServerHoldOnActivation(std::chrono::milliseconds hold)
        : display_(XOpenDisplay(nullptr))
    {
        if (display_ == nullptr) {
            return;
        }
        const unsigned long activeWindow = XInternAtom(display_, "_NET_ACTIVE_WINDOW", 0);
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        XSync(display_, 0);
        thread_ = std::thread([this, hold, activeWindow] {
            while (!stop_) {
                while (XPending(display_) > 0) {
                    XEvent event;
                    XNextEvent(display_, &event);
                    if (event.type == PropertyNotify && event.xproperty.atom == activeWindow) {
                        XGrabServer(display_);
                        XSync(display_, 0);
                        held_ = true;
                        std::this_thread::sleep_for(hold);
                        XUngrabServer(display_);
                        XSync(display_, 0);
                        released_ = true;
                        return;
                    }
                }
                pollfd connection { ConnectionNumber(display_), POLLIN, 0 };
                poll(&connection, 1, 20);
            }
        });
    }
    ~ServerHoldOnActivation()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    bool isConnected() const { return display_ != nullptr; }
    bool held() const { return held_; }
    bool released() const { return released_; }

private:
    Display* display_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> held_ { false };
    std::atomic<bool> released_ { false };
};

// The target's window as the window list has it.
std::optional<QRect> windowFrameOf(const PasteTargetProcess& target, quint32* windowID = nullptr)
{
    for (const QVariantMap& entry : DesktopPlatform::services().windows->windowList()) {
        if (entry.value(QLatin1String(WindowListService::Key::ownerPID)).toLongLong() != target.pid()) {
            continue;
        }
        const QVariantMap bounds = entry.value(QLatin1String(WindowListService::Key::bounds)).toMap();
        if (windowID != nullptr) {
            *windowID = entry.value(QLatin1String(WindowListService::Key::windowNumber)).toUInt();
        }
        return QRect(bounds.value(QStringLiteral("X")).toInt(), bounds.value(QStringLiteral("Y")).toInt(),
            bounds.value(QStringLiteral("Width")).toInt(), bounds.value(QStringLiteral("Height")).toInt());
    }
    return std::nullopt;
}

} // namespace

namespace appstatetest {

class MainThreadStalls : public AppStateRig { };

TEST_F(MainThreadStalls, APasteWhileTheClipboardOwnerAnswersAfterThreeSeconds)
{
    InstalledDesktop desktop;
    PasteTargetProcess owner({ QStringLiteral("--slow-clipboard"), QStringLiteral("3000"), QStringLiteral("--title"),
        QStringLiteral("Slow Owner") });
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
    PasteTargetProcess target({ QStringLiteral("--slow-accessibility"), QStringLiteral("1500"),
        QStringLiteral("--title"), QStringLiteral("Slow Accessibility") });
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(spinUntil([&] {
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
    std::fprintf(stderr,
        "largest main-thread gap while the target's accessibility answered slowly: %lld ms "
        "(decided after %lld ms)\n",
        static_cast<long long>(gap), static_cast<long long>(decidedAfterMs));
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
    } restore { savedClient };
    microphone->format = MicrophoneCapture::Format { 16000, 1, QStringLiteral("<fake 16 kHz mono>") };
    standard->set(QStringLiteral("onboardingCompleted"), true);

    MainThreadWatchdog watchdog;
    auto& app = build();
    app.settings().setCleanupEnabled(false);
    auto started = app.startup().initialize(true);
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
    ASSERT_TRUE(spinUntil([&] { return !app.dictation().isTranscribing() && app.status() == AppStatus::ready; }));

    const qint64 gap = watchdog.largestGapMs();
    RecordProperty("largestGapMs", int(gap));
    std::fprintf(stderr, "largest main-thread gap during the dictation: %lld ms\n", static_cast<long long>(gap));
    EXPECT_LE(gap, stallBoundMs) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

// The paste-target monitor follows the frontmost application while the X server answers late:
// a click brings another application to the front and another client holds the server for
// 600 ms from the moment the active window changes. The monitor's questions (the frontmost
// application, the focused application's window) wait that long; the main thread does not.
TEST_F(MainThreadStalls, AClickOnAnotherApplicationWhileAnotherClientHoldsTheXServer)
{
    InstalledDesktop desktop;
    PasteTargetProcess second({ QStringLiteral("--title"), QStringLiteral("Second Target") });
    ASSERT_TRUE(second.waitUntilReady());
    PasteTargetProcess first({ QStringLiteral("--title"), QStringLiteral("First Target") });
    ASSERT_TRUE(first.waitUntilReady());
    ASSERT_TRUE(waitUntilFocusedForPaste(first));
    quint32 secondWindow = 0;
    std::optional<QRect> firstFrame;
    std::optional<QRect> secondFrame;
    ASSERT_TRUE(spinUntil([&] {
        firstFrame = windowFrameOf(first);
        secondFrame = windowFrameOf(second, &secondWindow);
        return firstFrame && secondFrame;
    }));
    // a point of the second window that the first does not cover
    std::optional<QPoint> onSecond;
    for (const QPoint point :
        { secondFrame->center(), secondFrame->topLeft() + QPoint(12, 12), secondFrame->bottomRight() - QPoint(12, 12),
            secondFrame->topRight() + QPoint(-12, 12), secondFrame->bottomLeft() + QPoint(12, -12) }) {
        if (!firstFrame->contains(point)) {
            onSecond = point;
            break;
        }
    }
    ASSERT_TRUE(onSecond.has_value()) << "the first window covers the second";

    FocusedElementLocator::startPasteTargetTracking();
    PasteTargetMonitor& monitor = PasteTargetMonitor::shared();
    ASSERT_TRUE(spinUntil([&] { return monitor.observedProcessID() == first.pid(); }));

    // The pointer is there before the server is held: Qt asks the server about the pointer's
    // scrolling devices itself, on the main thread, when the pointer crosses into a window of the
    // process, and that question is Qt's, not the monitor's.
    movePointerTo(*onSecond);
    xtestpointer::pumpEvents(300);
    ServerHoldOnActivation hold(std::chrono::milliseconds(600));
    ASSERT_TRUE(hold.isConnected());
    MainThreadWatchdog watchdog;
    clickAt(*onSecond);
    ASSERT_TRUE(spinUntil([&] { return hold.released(); })) << "the active window did not change";
    // the monitor follows the second application and its focused field, with its window
    EXPECT_TRUE(spinUntil([&] {
        return monitor.currentObservation()
            == PasteTargetObservation { second.pid(), secondWindow, PasteTargetObservation::Status::editable };
    })) << "followed "
        << monitor.observedProcessID().value_or(0) << ", second " << second.pid();
    const qint64 gap = watchdog.largestGapMs();
    RecordProperty("largestGapMs", int(gap));
    std::fprintf(stderr, "largest main-thread gap while the X server was held: %lld ms\n", static_cast<long long>(gap));
    EXPECT_LE(gap, stallBoundMs) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

} // namespace appstatetest
