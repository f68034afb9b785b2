// Detect on the headless session's X server: a helper window in a process of its own stands for
// Zoom ("zoom" as its WM_CLASS class, "Weekly Sync - Zoom" as its title); the test's own window
// stands for this application. The window text is read by a capture that notes which window was
// active at that moment.
#include "Context/FrontmostWindowOCRService.h"
#include "Context/OCRRequestFactory.h"
#include "Context/WindowCaptureServing.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Platform/Linux/X11RunningApplications.h"
#include "Transcription/ChunkedTranscriptionPipeline.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeTextRecognizer.h"
#include "support/PasteTargetProcess.h"
#include "support/QtPrinters.h"
#include "support/ScopedHome.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The root window's _NET_ACTIVE_WINDOW on a connection of the caller's own; 0 when unset.
unsigned long detectTestActiveWindow(Display* display)
{
    unsigned long window = 0;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for a single item and only if the property holds a window. If it has another type, Xlib
    // reports success with a count of 0, which is why the format and the count are checked before
    // the data is read.
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
            False, XA_WINDOW, &actual, &format, &count, &after, &data)
            == Success
        && data != nullptr) {
        if (format == 32 && count == 1) {
            // Xlib hands out items of format 32 as C longs, even where a long has 64 bits, so the
            // data is read as unsigned long and not as a 32-bit type.
            window = reinterpret_cast<unsigned long*>(data)[0];
        }
        // The buffer belongs to the caller even when it holds no item.
        XFree(data);
    }
    return window;
}

// The process that owns a window (_NET_WM_PID); 0 when unknown.
qint64 detectTestWindowProcess(Display* display, unsigned long window)
{
    qint64 pid = 0;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Window 0 is what the function above returns when nothing is active. Asking the server about
    // it would raise an X error, and Xlib's default handler ends the process on one.
    if (window != 0
        && XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
               &actual, &format, &count, &after, &data)
            == Success
        && data != nullptr) {
        if (format == 32 && count == 1) {
            pid = qint64(reinterpret_cast<unsigned long*>(data)[0]);
        }
        XFree(data);
    }
    return pid;
}

// A frontmost-window capture that notes the process of the active window at each capture.
class ActiveWindowNotingCapture : public WindowCaptureServing {
public:
    std::expected<std::optional<QImage>, PlatformError> captureFrontmostWindowImage() override
    {
        // Each capture opens a connection of its own, so it shares none with the test, which polls
        // the active window on its own display.
        Display* display = XOpenDisplay(nullptr);
        if (display != nullptr) {
            capturedFrom.store(detectTestWindowProcess(display, detectTestActiveWindow(display)));
            XCloseDisplay(display);
        }
        // Counted only after the process has been stored, so whoever sees a count above 0 also
        // reads the right process.
        captures.fetch_add(1);
        // The picture only has to exist; the words come from the fake recognizer.
        return std::optional<QImage>(QImage(4, 4, QImage::Format_RGB32));
    }
    // -1 means that no capture has looked yet, 0 that the active window's owner could not be
    // found. Both fields are atomic, so a capture on another thread can be watched from the test's
    // loop.
    std::atomic<qint64> capturedFrom = -1;
    std::atomic<int> captures = 0;
};

} // namespace

TEST(MeetingAwarenessDesktop, DetectRaisesTheZoomWindowReadsItAndBringsOurWindowBack)
{
    ScopedHome home;
    QTemporaryDir archive;
    // The helper comes up before the test's own window, which then has to take the front.
    PasteTargetProcess zoom({ QStringLiteral("--window-class"), QStringLiteral("zoom"), QStringLiteral("--title"),
        QStringLiteral("Weekly Sync - Zoom"), QStringLiteral("--no-refocus") });
    ASSERT_TRUE(zoom.waitUntilReady());

    QWidget own;
    own.setWindowTitle(QStringLiteral("Meeting notes"));
    own.resize(300, 200);
    own.show();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const unsigned long ownWindow = own.winId();
    own.activateWindow();
    // The window must be exposed, active for Qt and active for the window manager, as these can
    // change at different moments.
    ASSERT_TRUE(spinUntil([&] {
        return own.windowHandle()->isExposed() && own.isActiveWindow() && detectTestActiveWindow(display) == ownWindow;
    })) << "the test's window is in front first";
    // an activation the toolkit deferred until the window was shown has gone out by now
    runEventsFor(std::chrono::milliseconds(300));
    ASSERT_EQ(detectTestActiveWindow(display), ownWindow);

    auto capture = std::make_shared<ActiveWindowNotingCapture>();
    auto recognizer = std::make_shared<FakeTextRecognizer>();
    // The "(Host)" is there to be removed: the attendee is expected below as the bare name.
    recognizer->lines = { FakeTextRecognizer::line(QStringLiteral("Dana Whitfield (Host)"), 0.5, 0.9) };
    MeetingSession::Options options;
    options.capture = std::make_shared<FakeMeetingAudioCapture>();
    // Transcription yields no text here, so the meeting gets its name and attendees without any
    // segment.
    options.pipelineFactory = [](const QString& directory, double interval) {
        return std::make_unique<ChunkedTranscriptionPipeline>(
            [](std::vector<float>) { return QtFuture::makeReadyFuture(std::optional<QString>()); }, directory,
            interval);
    };
    options.runningApplications = std::make_shared<X11RunningApplications>();
    options.windowTextService = FrontmostWindowOCRService::lineByLine(capture, OCRRequestFactory(recognizer));
    // The first function answers false and the second is left empty, so no calendar event supplies
    // the name.
    options.calendar = MeetingCalendarSource { [] { return false; }, {} };
    QStringList console;
    options.consoleLine = [&](const QString& line) { console << line; };
    // The placeholder name is what Detect is expected to replace.
    MeetingSession session(QStringLiteral("Meeting 10:00"), nullptr, archive.path(), std::move(options));
    session.start();
    ASSERT_TRUE(spinUntil([&] { return session.isActive(); }));

    // Started before the refresh, so the time measured covers the whole way from the request to
    // the capture.
    QElapsedTimer clock;
    clock.start();
    session.refreshTitleAndAttendees();
    ASSERT_TRUE(spinUntil([&] { return capture->captures.load() > 0; })) << console.join(u'\n').toStdString();
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, 800) << "the window text waits for the activation";
    EXPECT_EQ(capture->capturedFrom.load(), zoom.pid()) << "the Zoom window was in front when its text was read";
    EXPECT_TRUE(console.contains(QStringLiteral("Detect activated zoom for OCR"))) << console.join(u'\n').toStdString();

    EXPECT_TRUE(spinUntil([&] { return detectTestActiveWindow(display) == ownWindow; })) << "our window comes back";
    // Our window may return only some time after the text was read: with a capture seen at 850 ms,
    // not before 1050 ms.
    EXPECT_GE(clock.elapsed(), waited + 200);
    // The title "Weekly Sync - Zoom" loses its ending and takes the place of "Meeting 10:00".
    EXPECT_EQ(session.transcript().meetingName(), QStringLiteral("Weekly Sync"))
        << "named from the Zoom window's title";
    EXPECT_EQ(session.transcript().attendees().value(0).name, QStringLiteral("Dana Whitfield"));

    auto stopped = session.stop();
    // The events must run until the stop is done, before the session and the objects it uses go
    // out of scope.
    EXPECT_TRUE(spinUntil([&] { return stopped.isFinished(); }));
    XCloseDisplay(display);
}
