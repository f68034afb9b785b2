// The voice chat's recording on the real stack of the headless session: the chat chord pressed
// with real keys, the real click monitor, window list, window capture and text recognition over
// two helper windows of another process, the recorder on the pipe microphone and whisper.cpp on
// the talkative tiny model (the cleanup is faked), with the real chat panel. And the call
// detector's offer drawn in that panel.
#include "App/ChordRoad.h"
#include "App/DictationRoad.h"
#include "App/SaffelChatRoad.h"
#include "App/SaffelChatTestRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Context/FrontmostWindowOCRService.h"
#include "InstalledDesktop.h"
#include "Meeting/MeetingDetector.h"
#include "Meeting/MeetingSession.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Platform/Linux/X11WindowList.h"
#include "SaffelChat/SaffelChatSession.h"
#include "Support/BackgroundWork.h"
#include "UI/SaffelChat/ContextBubbleView.h"
#include "UI/WidgetAppWindows.h"

#include "UI/Screenshots.h"
#include "support/FakeAccessibleElement.h"
#include "support/FakeFocusedElementReader.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakeRunningApplications.h"
#include "support/PasteTargetProcess.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>

#include <optional>

#include "support/XTestPointer.h"

namespace appstatetest {
namespace {

using namespace std::chrono_literals;

// The application selects a microphone by number, but the test knows it by its uid, so the number
// is looked up in the server's current list. No match gives nullopt, which the caller asserts on.
std::optional<std::uint32_t> chatInputDeviceNamed(const QString& uid)
{
    PulseAudioInputDevices server;
    for (const auto& device : AudioDeviceManager::listInputDevices(server)) {
        if (device.uid == uid) {
            return device.id;
        }
    }
    return std::nullopt;
}

// Writes the clip into the pipe microphone ("pipemic" records exactly what its pipe receives).
bool speakIntoChatMicrophone(const SpokenClip& clip)
{
    // Fails when the variable is unset, as the path is then empty, and also when fewer bytes go
    // out than the clip has. Unbuffered writing hands the bytes to the pipe at once.
    QFile pipe(QString::fromLocal8Bit(qgetenv("HEADLESS_MIC_FIFO")));
    return pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && pipe.write(clip.pcm) == clip.pcm.size();
}

// The frame of a process's window as the window list reads it; none while it has no window.
std::optional<QRect> windowFrameOf(X11WindowList& windows, qint64 pid, quint32* windowNumber = nullptr)
{
    using Key = WindowListService::Key;
    // The first entry of the process wins, which is enough for helpers with one window. When none
    // matches, the number passed in is left untouched.
    for (const QVariantMap& entry : windows.windowList()) {
        if (entry.value(QLatin1String(Key::ownerPID)).toLongLong() != pid) {
            continue;
        }
        const QVariantMap bounds = entry.value(QLatin1String(Key::bounds)).toMap();
        if (windowNumber != nullptr) {
            *windowNumber = entry.value(QLatin1String(Key::windowNumber)).toUInt();
        }
        return QRect(bounds.value(QStringLiteral("X")).toInt(), bounds.value(QStringLiteral("Y")).toInt(),
            bounds.value(QStringLiteral("Width")).toInt(), bounds.value(QStringLiteral("Height")).toInt());
    }
    return std::nullopt;
}

// Keeps the rig's stores and fake services but shows the chat in real windows, so the tests can
// look up widgets by object name and click them with the real pointer.
class SaffelChatRecordingDesktop : public SaffelChatRig {
protected:
    ~SaffelChatRecordingDesktop() override
    {
        // The order matters. The application goes first so that it starts no more work, then both
        // worker queues run dry, then the events they posted are handled, and the desktop the
        // application relied on goes last.
        appState.reset();
        BackgroundWork::pool()->waitForDone();
        FrontmostWindowOCRService::executor()->waitForDone();
        drainEvents();
        desktop.reset();
    }

    // The panel's widgets of one object name.
    template <class T> QList<T*> inPanel(const QString& objectName)
    {
        QWidget* panel = chatWindows->saffelChatWindowController().window();
        // Before the panel has been created the answer is an empty list, so this can be polled
        // inside spinUntil without a separate check.
        return panel ? panel->findChildren<T*>(objectName) : QList<T*>();
    }

    // Moves a helper's window to a desktop position and waits until the window list sees it there.
    void placeWindow(X11WindowList& windows, qint64 pid, QPoint topLeft)
    {
        // Filled in by windowFrameOf during the wait below; the X window number is needed for the
        // move request.
        quint32 number = 0;
        ASSERT_TRUE(spinUntil([&] { return windowFrameOf(windows, pid, &number).has_value(); }));
        XMoveWindow(xtestpointer::display(), number, topLeft.x(), topLeft.y());
        // Sends the buffered move request and waits until the X server has processed it. Otherwise
        // it could sit in the client's buffer while the loop below polls for its effect.
        XSync(xtestpointer::display(), 0);
        ASSERT_TRUE(spinUntil([&] {
            const auto frame = windowFrameOf(windows, pid);
            // The window manager may add a frame or shift the window, so the place need not be
            // exact. Asked for (10, 40) and found at (14, 66), the distance is 4 + 26 = 30, which
            // is accepted.
            return frame && (frame->topLeft() - topLeft).manhattanLength() < 60;
        }));
    }

    // The modifier goes down first and comes up last, so the letter is both pressed and released
    // while it is held. The same chord starts a recording and ends it.
    void pressChatChord(XTestKeyboard& keys)
    {
        keys.press(XTestKeyboard::superR);
        keys.press(XTestKeyboard::letterO);
        keys.release(XTestKeyboard::letterO);
        keys.release(XTestKeyboard::superR);
    }

    // Lets a click's capture happen, 0.3 s later, and end.
    void settleCaptures()
    {
        // Waits 0.5 s beyond the capture delay, 800 ms in all, before looking at the counter.
        // Looking straight after the click could find it at zero because the capture has not begun
        // yet.
        xtestpointer::pumpEvents(int(SaffelChatRoad::saffelChatCaptureDelay.count()) + 500);
        ASSERT_TRUE(spinUntil([&] { return appState->saffelChat().saffelChatCapturesInFlight() == 0; }, 30s));
    }

    // Filled by the test that needs the installed desktop. In the other it stays empty, and the
    // reset in the destructor does nothing.
    std::optional<InstalledDesktop> desktop;
    // Shared with the application through its dependencies, so the test reaches the same panel the
    // application shows.
    std::shared_ptr<WidgetAppWindows> chatWindows = std::make_shared<WidgetAppWindows>();
};

// Follows one request from end to end: the front window is captured at the chord, a second by a
// click, speech goes in through the pipe, and the second chord leads to transcription, cleanup and
// the review in the panel.
TEST_F(SaffelChatRecordingDesktop, ClickedWindowsAndTheSpokenRequestEndInTheReview)
{
    XTestKeyboard keys;
    // Without the means to send real key events nothing below could start, so the test stops here
    // with a clear cause.
    ASSERT_TRUE(keys.isAvailable());
    desktop.emplace();

    QTemporaryDir work;
    QString error;
    const auto clip = SpokenClip::make(work, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();
    const auto pipemic = chatInputDeviceNamed(QStringLiteral("pipemic"));
    // Checked now because the number is dereferenced by capture into the device provider; a
    // missing microphone would otherwise show up later as a recording without speech.
    ASSERT_TRUE(pipemic.has_value());

    // the tiny model with talkative embeddings: any speech decodes to words
    QTemporaryDir speechModels;
    std::shared_ptr<ModelManager> talkative = TinyWhisperModel::talkativeManager(speechModels, &error);
    ASSERT_NE(talkative, nullptr) << error.toStdString();

    // two windows of another application, apart from each other and from the panel
    PasteTargetProcess first({ QStringLiteral("--title"), QStringLiteral("Harbour Notes"), QStringLiteral("--text"),
        QStringLiteral("ALPHA HARBOUR"), QStringLiteral("--window-class"), QStringLiteral("ChatTarget"),
        QStringLiteral("--no-refocus") });
    ASSERT_TRUE(first.waitUntilReady());
    PasteTargetProcess second({ QStringLiteral("--title"), QStringLiteral("Bravo Ledger"), QStringLiteral("--text"),
        QStringLiteral("BRAVO LEDGER"), QStringLiteral("--window-class"), QStringLiteral("ChatTarget"),
        QStringLiteral("--no-refocus") });
    // Both helpers must have their windows up before they are moved, as the move needs the
    // window's number.
    ASSERT_TRUE(second.waitUntilReady());
    X11WindowList windows;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    placeWindow(windows, first.pid(), QPoint(10, 40));
    // Measured from the right edge: on a screen 1280 wide the window starts at x = 830, far from
    // the first one at x = 10, so the click on its centre cannot land on the other.
    placeWindow(windows, second.pid(), QPoint(screen.width() - 450, 40));
    // Read back after the move, because the window manager decides the final place. The click
    // points are worked out from these frames and not from the positions asked for.
    const QRect firstFrame = *windowFrameOf(windows, first.pid());
    const QRect secondFrame = *windowFrameOf(windows, second.pid());

    storeSecret(AppSettings::Keys::saffelChatApiKey, "chat-key");
    // Stored before the application is built, so the chat's chord is among the bindings when the
    // real monitor starts.
    standard->set(AppSettings::Keys::saffelChatEnabled, true);
    auto deps = dependencies();
    deps.hotkeyMonitor = nullptr; // the real monitor with the default chords
    deps.windows = chatWindows;
    deps.clickMonitor = nullptr; // the installed desktop's, as below
    deps.saffelChatWindows = nullptr;
    deps.saffelChatTimers = nullptr;
    deps.saffelChatRecorderFactory = [] {
        // Each recorder gets a microphone capture of its own from the inner factory, and the
        // capture talks to the real sound server.
        return std::make_shared<AudioRecorder>([] { return std::make_unique<PulseAudioMicrophoneCapture>(); });
    };
    // Pins the recording to the pipe microphone. With the system's default device the clip would
    // be written to a pipe nobody records.
    deps.selectedInputDeviceIDProvider = [pipemic] { return pipemic; };
    deps.frontmostWindowOCRService = std::make_shared<FrontmostWindowOCRService>([] { return true; });
    deps.modelManager = talkative;
    AppState& app = build(std::move(deps));
    app.settings().setSpeechModel(TinyWhisperModel::modelName());
    // The model is loaded in full before the chord, so the time limits further down need not
    // include the loading.
    auto loaded = app.modelManager().loadModel();
    ASSERT_TRUE(spinUntil([&] { return loaded.isFinished(); }, 60s));
    ASSERT_TRUE(app.modelManager().isReady());
    // The tiny model's words cannot be predicted. The prefix proves that the text passed through
    // the cleanup, and anything after it proves that some speech was recognised.
    app.dictation().cleanedTranscriptionResultOverride = [](const QString& text, const std::optional<OCRContext>&) {
        return QtFuture::makeReadyFuture(
            ::DictationRoad::CleanupAnswer { QStringLiteral("Cleaned: ") + text.trimmed(), QString(), true, false });
    };
    app.chords().startHotkeyMonitor();
    ASSERT_TRUE(app.chords().hotkeyMonitorStarted());

    // the first window in front, as the user clicked into it
    clickAt(firstFrame.center());
    // The first capture takes whatever window is in front when the chord arrives, so the click
    // must have taken effect before the keys are sent.
    ASSERT_TRUE(spinUntil([&] {
        const auto active = windows.activeApplication();
        return active && active->processID == first.pid();
    }));
    // Read from the desktop instead of being written out. Both helpers are the same program, so
    // this one name is expected for either window.
    const QString helperName = windows.activeApplication()->localizedName;

    pressChatChord(keys);
    // The start has to pass through the key grab, the loading of the stored keys and the opening
    // of the microphone, so the recorder is awaited and not expected at once.
    ASSERT_TRUE(spinUntil([&] { return app.saffelChat().saffelChatRecorder() != nullptr; }))
        << logMessages().join('\n').toStdString();
    SaffelChatSession& chat = app.saffelChatSession();
    // The capture made at the start runs beside the recording; its lists are compared once it has
    // ended.
    settleCaptures();
    EXPECT_EQ(chat.capturedAppNames(), QStringList { helperName }) << "the window in front at the press is captured";
    EXPECT_EQ(chat.capturedScreenshots().size(), 1);
    const auto active = windows.activeApplication();
    EXPECT_TRUE(active && active->processID == first.pid()) << "the panel leaves the focus in the user's window";

    ASSERT_TRUE(speakIntoChatMicrophone(*clip));
    ASSERT_TRUE(spinUntil(
        [&] {
            // The clip has been heard in full when the recorder holds at least as many samples as
            // the clip has. Ending earlier would cut the speech off.
            return app.saffelChat().saffelChatRecorder()
                && app.saffelChat().saffelChatRecorder()->sampleCount() >= clip->samples.size();
        },
        30s));

    // a real click on the second window captures it
    clickAt(secondFrame.center());
    settleCaptures();
    // Two equal names are right here: the windows belong to one program and differ in title, and
    // the title is part of what tells captures apart.
    EXPECT_EQ(chat.capturedAppNames(), (QStringList { helperName, helperName }));
    EXPECT_EQ(chat.capturedScreenshots().size(), 2);

    // again on it, a right click, and a click on the panel add nothing
    clickAt(secondFrame.center() + QPoint(20, 0));
    // Twenty pixels to the side is still the same window, the one captured last, so the lists must
    // stay at two.
    settleCaptures();
    rightClickAt(secondFrame.topLeft() + QPoint(3, 3));
    settleCaptures();
    QWidget* panel = chatWindows->saffelChatWindowController().window();
    ASSERT_NE(panel, nullptr);
    // The click below is aimed with the panel's geometry, which is of use just while the panel is
    // on the screen.
    ASSERT_TRUE(panel->isVisible());
    saveScreenshot(panel->grab(), QStringLiteral("SaffelChatRecording-recording"));
    // Aims 30 pixels in from the left and 30 up from the bottom: for a panel 400 high, 370 below
    // its top. The application's own window must not join the bundle.
    clickAt(panel->geometry().topLeft() + QPoint(30, panel->height() - 30));
    settleCaptures();
    EXPECT_EQ(chat.capturedAppNames().size(), 2);
    EXPECT_EQ(chat.capturedScreenshots().size(), 2);

    pressChatChord(keys);
    // The long limit makes room for real work: the transcription by whisper.cpp and the text
    // recognition of both windows run before the review opens.
    ASSERT_TRUE(spinUntil([&] { return chat.isReviewingContext(); }, 110s)) << logMessages().join('\n').toStdString();
    ASSERT_TRUE(chat.capturedCommand().has_value());
    EXPECT_TRUE(chat.capturedCommand()->startsWith(QStringLiteral("Cleaned: ")))
        << chat.capturedCommand()->toStdString();
    // Longer than the bare prefix, so an empty transcript cannot pass.
    EXPECT_GT(chat.capturedCommand()->size(), QStringLiteral("Cleaned: ").size()) << "the clip was heard";

    ASSERT_TRUE(chat.capturedScreenContext().has_value());
    const QString context = *chat.capturedScreenContext();
    // The windows' texts are joined with a ruled line between them, so two windows give one
    // separator and two parts, in the order of capture.
    const QStringList parts = context.split(QStringLiteral("\n\n---\n\n"));
    ASSERT_EQ(parts.size(), 2) << context.toStdString();
    // One word per window is enough. Text recognition may misread a letter elsewhere, and the test
    // is about which window each part came from.
    EXPECT_TRUE(parts[0].contains(QStringLiteral("ALPHA"))) << parts[0].toStdString();
    EXPECT_TRUE(parts[1].contains(QStringLiteral("BRAVO"))) << parts[1].toStdString();

    // The session's state changes before the widgets follow it, so the label is awaited although
    // the review is already on.
    ASSERT_TRUE(spinUntil([&] { return inPanel<QLabel>(QStringLiteral("reviewCommand")).size() == 1; }));
    // the command as captured; a long word in it gets break opportunities (U+200B) to wrap
    QLabel* command = inPanel<QLabel>(QStringLiteral("reviewCommand")).first();
    // text() returns a copy, so taking the break characters out here does not alter the label. The
    // accessible name is compared as it is and must be free of them.
    EXPECT_EQ(command->text().remove(QChar(0x200B)), *chat.capturedCommand());
    EXPECT_EQ(command->accessibleName(), *chat.capturedCommand());
    EXPECT_EQ(inPanel<QWidget>(QStringLiteral("contextThumbnailCell")).size(), 2);
    // Collected in the panel's order and compared as a list, which pairs a caption with each of
    // the two thumbnails.
    QStringList captions;
    for (QLabel* caption : inPanel<QLabel>(QStringLiteral("contextThumbnailCaption"))) {
        captions << caption->text();
    }
    EXPECT_EQ(captions, (QStringList { helperName, helperName }));
    // Gives the panel time to lay out and paint the review, so the saved picture shows its settled
    // state.
    xtestpointer::pumpEvents(400);
    saveScreenshot(panel->grab(), QStringLiteral("SaffelChatRecording-review"));
}

// Here the detection is driven by fakes while the panel and the click are real: the detector finds
// a call, the prompt appears, and the accept button starts a meeting session.
TEST_F(SaffelChatRecordingDesktop, ADetectedCallIsOfferedInThePanelAndAcceptingRecordsIt)
{
    // one suite for the desktop cases: the prompt rig is built here
    auto detectorWindows = std::make_shared<FakeWindowList>();
    // One object serves both the detector and the application, so the two see the same running
    // programs.
    auto detectorApplications = std::make_shared<FakeRunningApplications>();
    auto detectorTimers = std::make_shared<FakeMeetingTimerSource>();
    MeetingDetector::Environment env;
    env.windows = detectorWindows;
    env.runningApplications = detectorApplications;
    env.focusReader = std::make_shared<FakeFocusedElementReader>();
    // A fixed time, so nothing the prompt or the detector derives from the clock depends on when
    // the test runs.
    env.clock = [] { return QDateTime(QDate(2026, 3, 1), QTime(10, 32)); };
    env.shortTime = [](const QDateTime&) { return QStringLiteral("10:32 AM"); };
    env.timers = detectorTimers;
    auto deps = dependencies();
    deps.windows = chatWindows;
    deps.meetingDetector = std::make_shared<MeetingDetector>(env);
    // The accepted recording starts for real inside the application, but its audio comes from a
    // fake capture and needs no call.
    deps.meetingCaptureFactory = [] { return std::make_shared<FakeMeetingAudioCapture>(); };
    deps.meetingTimers = std::make_shared<FakeMeetingTimerSource>();
    deps.runningApplications = detectorApplications;
    AppState& app = build(std::move(deps));
    app.settings().setMeetingTranscriptEnabled(true);
    app.settings().setMeetingAutoDetectEnabled(true);
    app.settings().setSaffelChatEnabled(true);
    // Lets the click on the accept button lead straight to a session; a consent dialog would stand
    // in between and wait for an answer.
    app.settings().setSkipConsentDialog(true);
    // The process number 42 ties the title to the active window set on the next line. Both are in
    // place before the detector is set up, because the test does not fire its fake timers.
    detectorApplications->titles.insert(42, { QStringLiteral("Weekly Sync - Zoom") });
    detectorWindows->active = FakeWindowList::application(42, QStringLiteral("zoom"));
    ASSERT_EQ(app.meeting().activeMeetingSession(), nullptr);

    app.meeting().setupMeetingDetector();
    // A worker's result is handled on the main thread, and handling it may hand more work to the
    // pool. Two rounds of waiting and draining cover one such follow-up.
    for (int i = 0; i < 2; ++i) {
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }
    ASSERT_TRUE(spinUntil([&] { return inPanel<QLabel>(QStringLiteral("promptText")).size() == 1; }));
    QWidget* panel = chatWindows->saffelChatWindowController().window();
    // An X window takes real clicks once it is exposed. Being visible to Qt alone does not yet
    // mean the server has shown it.
    ASSERT_TRUE(
        spinUntil([&] { return panel->isVisible() && panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    QLabel* text = inPanel<QLabel>(QStringLiteral("promptText")).first();
    // The accessible name keeps the message's source text, with the asterisks. The shown text is a
    // rendered form of it, so it is checked just for the name of the service.
    EXPECT_EQ(
        text->accessibleName(), QStringLiteral("Looks like you're on a **Zoom** call. Want me to transcribe it?"));
    EXPECT_TRUE(text->text().contains(QStringLiteral("Zoom"))) << text->text().toStdString();
    ASSERT_EQ(inPanel<QAbstractButton>(QStringLiteral("acceptButton")).size(), 1);
    QAbstractButton* accept = inPanel<QAbstractButton>(QStringLiteral("acceptButton")).first();
    EXPECT_EQ(accept->text(), QStringLiteral("Yes, transcribe"));
    ASSERT_EQ(inPanel<QAbstractButton>(QStringLiteral("declineButton")).size(), 1);
    EXPECT_EQ(inPanel<QAbstractButton>(QStringLiteral("declineButton")).first()->text(), QStringLiteral("No thanks"));
    xtestpointer::pumpEvents(400);
    saveScreenshot(panel->grab(), QStringLiteral("SaffelChatRecording-meeting-prompt"));

    // The click is made by the real pointer, which needs desktop coordinates, so the button's
    // centre is mapped out of the widget.
    clickAt(accept->mapToGlobal(accept->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return app.meeting().activeMeetingSession() != nullptr; }))
        << "accepting starts the recording";

    // with a meeting recording, a detection shows nothing
    const qsizetype messages = app.saffelChatSession().messages().size();
    // The callback is called directly below, and calling an empty one would throw.
    ASSERT_TRUE(app.meetingDetector().onMeetingDetected);
    // The title differs from that of the first call, so the silence cannot be put down to the same
    // call being reported twice.
    app.meetingDetector().onMeetingDetected(DetectedMeeting {
        QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), QStringLiteral("Other Call"), false, std::nullopt });
    drainEvents();
    EXPECT_EQ(app.saffelChatSession().messages().size(), messages);
}

} // namespace
} // namespace appstatetest
