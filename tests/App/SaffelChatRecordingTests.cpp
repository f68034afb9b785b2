// The voice chat's recording on the application object: the chat chord's presses, the window
// captures at the start and after clicks, and the hand-over of the samples to the chat session.
// Clicks, the frontmost window, its picture and text, the microphone, the sounds and the 0.3 s
// timer are all fakes.
#include "App/ChordRoad.h"
#include "App/DictationRoad.h"
#include "App/SaffelChatRoad.h"
#include "App/SaffelChatTestRig.h"
#include "App/SpeechModelRoad.h"

#include "Audio/SoundEffects.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/SoundPlayer.h"
#include "SaffelChat/SaffelChatBackend.h"
#include "SaffelChat/SaffelChatSession.h"
#include "Support/BackgroundWork.h"
#include "Transcription/SpeechModelCatalog.h"
#include "support/FakeSpeechEngines.h"
#include "support/FakeWindowCaptureService.h"
#include "support/MainThreadWatchdog.h"
#include "support/TinyWhisperModel.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <thread>

namespace appstatetest {
namespace {

// Keeps the sounds in the order they were asked for. Tests compare the whole list, so an extra or
// repeated sound fails as a missing one does.
struct CountingSoundPlayer : SoundPlayer {
    QList<Sound> played;
    void play(Sound sound) override { played << sound; }
};

// Puts a chat on the rig whose outside world is all fakes. Tests act through press(), click and
// speak() and read the results from the session, the log and the fakes' counters.
class SaffelChatRecording : public SaffelChatRig {
protected:
    SaffelChatRecording()
    {
        // The platform services are global to the process, so those in place are remembered here
        // and put back at the end of the destructor.
        previousPlatform = DesktopPlatform::services();
        DesktopPlatform::Services platform;
        platform.sounds = sounds;
        DesktopPlatform::install(platform);
    }

    ~SaffelChatRecording() override
    {
        // A test may have reset the application itself, and waitForCaptures reads through that
        // pointer.
        if (appState) {
            waitForCaptures();
        }
        // The application is gone before the pools are waited for, and the events the workers left
        // behind are handled before the platform changes back. Restoring it earlier could send a
        // late sound to the wrong player.
        appState.reset();
        BackgroundWork::pool()->waitForDone();
        FrontmostWindowOCRService::executor()->waitForDone();
        drainEvents();
        DesktopPlatform::install(previousPlatform);
    }

    // The chat switched on with a key, window text numbered by recognition, pictures from
    // `pictures`; the recognised transcript "take a note" cleaned to "Take a note.".
    // With `engine`, the recordings are transcribed by the app's own transcriber on a loaded
    // speech model run by it.
    AppState& buildChat(
        bool withKey = true, bool enabled = true, std::shared_ptr<FakeWhisperRecognizer> engine = nullptr)
    {
        if (withKey) {
            storeSecret(AppSettings::Keys::saffelChatApiKey, "chat-key");
        }
        // Written to the settings store before the build, so the application finds the switch in
        // its starting state.
        standard->set(AppSettings::Keys::saffelChatEnabled, enabled);
        auto deps = dependencies();
        if (engine) {
            deps.modelManager
                = managerOnEngine(TinyWhisperModel::modelName(), TinyWhisperModel::environment(speechModels), engine);
        }
        // The real capture service works on a fake window source, and the recogniser is replaced
        // by a counter: the first text read is \"window text 1\", the second \"window text 2\".
        deps.frontmostWindowOCRService = std::make_shared<FrontmostWindowOCRService>([] { return true; },
            std::make_shared<FakeWindowCaptureService>(),
            [this](const QImage&, const QStringList&) -> std::expected<std::optional<QString>, PlatformError> {
                // The number in the text tells how many recognitions have run, so tests can see
                // that skipped windows were not read at all. The counter is atomic because
                // recognition belongs to the capture work off the main thread.
                return QStringLiteral("window text %1").arg(++recognitions);
            });
        // Hands out the fixture's own fake, so a test can change its picture, error or gate after
        // the application is built.
        deps.saffelChatWindowCaptureFactory = [this] { return pictures; };
        AppState& app = build(std::move(deps));
        if (engine) {
            app.settings().setSpeechModel(TinyWhisperModel::modelName());
            // With an engine the model has to be ready before the first press; the tests with an
            // engine then see what the press itself asks of it.
            auto load = app.speechModel().loadSpeechModel(app.settings().speechModel());
            EXPECT_TRUE(spinUntil([&] { return load.isFinished(); }));
            EXPECT_TRUE(app.modelManager().isReady());
        }
        // Starting the monitor comes before press(), which calls the handler directly on the fake.
        app.chords().startHotkeyMonitor();
        SaffelChatSession& chat = app.saffelChatSession();
        // Without an engine the transcription is answered at once and the number of samples noted.
        // With one, the application's own transcriber stays in place.
        if (!engine) {
            chat.transcriber = [this](std::vector<float> samples) {
                transcribedSamples = samples.size();
                return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("take a note")));
            };
        }
        app.dictation().cleanedTranscriptionResultOverride
            = [this](const QString& text, const std::optional<OCRContext>& windowContext) {
                  cleanupInputs << text;
                  // Gathers over all the cleanups: once one of them came with a window context,
                  // the flag stays true.
                  cleanupHadWindowContext = cleanupHadWindowContext || windowContext.has_value();
                  return QtFuture::makeReadyFuture(
                      ::DictationRoad::CleanupAnswer { QStringLiteral("Take a note."), QString(), true, false });
              };
        return app;
    }

    // Puts an application's window in front.
    void front(qint64 pid, const QString& bundle, const QString& name, const QString& title)
    {
        auto application = FakeWindowList::application(pid, bundle, name);
        application.windowTitle = title;
        frontWindows->active = application;
    }
    void frontEditor(const QString& title)
    {
        front(4242, QStringLiteral("org.example.editor"), QStringLiteral("Editor"), title);
    }

    // (a start waits for the keys, read on a worker)
    void press()
    {
        // Starts a recording or ends the running one, like the chord.
        hotkeyMonitor->onSaffelChatStart();
        // The wait matters for the first press, which loads the keys. Later presses find them
        // loaded and pass at once.
        ASSERT_TRUE(spinUntil([&] { return appState->settings().didLoadStoredIntegrationKeys(); }));
        // The start goes on from the loaded keys through the event loop, so it has happened when
        // this returns.
        drainEvents();
    }
    // A left click anywhere, and the capture 0.3 s later.
    void clickAndWait()
    {
        clickMonitor->click();
        // The fake timer is fired by hand, so the 0.3 s pass without waiting.
        chatTimers->fire(SaffelChatRoad::saffelChatCaptureDelay);
        waitForCaptures();
    }
    void waitForCaptures()
    {
        // The count of captures in flight falls to zero when the picture and the text have been
        // dealt with, so tests call this before they read the captured lists.
        ASSERT_TRUE(spinUntil(
            [&] { return appState->saffelChat().saffelChatCapturesInFlight() == 0; }, std::chrono::seconds(10)));
    }
    // Audio the chat's microphone hears (48 kHz stereo frames).
    void speak(int frames = 4800)
    {
        // Two floats a frame: the default 4800 frames are 9600 values, 0.1 s of sound at 48 kHz.
        // The microphone refuses them unless it is running, which the ASSERT would show.
        ASSERT_TRUE(chatMicrophone->deliver(std::vector<float>(std::size_t(frames) * 2, 0.1f)));
    }

    // Reads through the current application object, so it must not be called after appState has
    // been reset.
    SaffelChatSession& chat() { return appState->saffelChatSession(); }
    int shots() { return int(chat().capturedScreenshots().size()); }
    QStringList lines() const { return logMessages(); }

    // A member, so the model files outlive the application, which the destructor's body has
    // already taken down when members are destroyed.
    QTemporaryDir speechModels;
    std::shared_ptr<CountingSoundPlayer> sounds = std::make_shared<CountingSoundPlayer>();
    std::shared_ptr<FakeWindowCaptureService> pictures = std::make_shared<FakeWindowCaptureService>();
    DesktopPlatform::Services previousPlatform;
    std::atomic<int> recognitions = 0;
    std::size_t transcribedSamples = 0;
    QStringList cleanupInputs;
    bool cleanupHadWindowContext = false;
};

TEST_F(SaffelChatRecording, WithTheChatSwitchedOffThePressStartsNothingAndSaysNothing)
{
    buildChat(true, false);
    frontEditor(QStringLiteral("Notes"));
    // Taken after the build, whose own lines are not the matter here; the press must add none to
    // them.
    const QStringList before = lines();
    press();
    EXPECT_FALSE(appState->saffelChat().saffelChatRecorder());
    EXPECT_FALSE(chat().isRecording());
    EXPECT_EQ(lines(), before);
    // This counter keeps every installation, so zero means the clicks were not watched even for a
    // moment.
    EXPECT_EQ(clickMonitor->installs, 0);
    EXPECT_EQ(pictures->calls, 0);
    EXPECT_TRUE(sounds->played.isEmpty());
    EXPECT_FALSE(windows->calls.contains(QStringLiteral("saffelChat")));
    EXPECT_TRUE(chat().messages().isEmpty());
}

// Without a chat key the press records nothing, but the panel opens with the thread saying what
// is missing, and the debug log says why; the menu's entry does the same.
TEST_F(SaffelChatRecording, WithoutTheChatKeyThePressShowsTheThreadAskingForTheKey)
{
    buildChat(false, true);
    frontEditor(QStringLiteral("Notes"));
    press();
    EXPECT_FALSE(appState->saffelChat().saffelChatRecorder());
    EXPECT_FALSE(chat().isRecording());
    EXPECT_EQ(clickMonitor->installs, 0);
    EXPECT_EQ(pictures->calls, 0);
    EXPECT_TRUE(sounds->played.isEmpty());
    EXPECT_TRUE(windows->calls.contains(QStringLiteral("saffelChat")));
    // The panel call above shows the window, and this one message is what the user finds in it.
    ASSERT_EQ(chat().messages().size(), 1);
    EXPECT_EQ(chat().messages().first().text, QStringLiteral("Add your Zo API key in Settings > Zazovor Orevuzo."));
    EXPECT_TRUE(lines().contains(QStringLiteral("Zazovor Orevuzo start skipped because no Zo API key is stored.")));

    // Cleared so that the exact comparison below sees just the call made by the menu's entry.
    windows->calls.clear();
    appState->showSaffelChat();
    EXPECT_EQ(windows->calls, QStringList { QStringLiteral("saffelChat") });
    EXPECT_EQ(chat().messages().size(), 1) << "said once while nothing else was said";
}

// A key typed while the keyring refuses it was not saved: the chat does not count it as set.
TEST_F(SaffelChatRecording, AKeyTheKeyringRefusedCountsAsMissing)
{
    buildChat(false, true);
    appState->loadStoredIntegrationKeysIfNeeded(); // nothing stored: the typed key is the one in memory
    // From here the store refuses writes, while the settings still keep the typed value in memory.
    // The missing key must therefore be recognised by the error and not by an empty value.
    secrets->locked = true;
    appState->settings().setSaffelChatApiKey(QStringLiteral("typed-but-not-saved"));
    ASSERT_EQ(appState->settings().saffelChatApiKey(), QStringLiteral("typed-but-not-saved"));
    // The write runs in the background, and its error is known when no write is pending. A press
    // before that would test a key still on its way.
    ASSERT_TRUE(spinUntil([&] { return !appState->settings().hasPendingSecretWrites(); }));
    ASSERT_TRUE(appState->settings().keychainError(AppSettings::Keys::saffelChatApiKey).has_value());
    frontEditor(QStringLiteral("Notes"));
    press();
    EXPECT_FALSE(appState->saffelChat().saffelChatRecorder());
    EXPECT_FALSE(chat().isRecording());
    ASSERT_EQ(chat().messages().size(), 1);
    EXPECT_EQ(chat().messages().first().text, QStringLiteral("Add your Zo API key in Settings > Zazovor Orevuzo."));

    // saved once the keyring takes it
    secrets->locked = false;
    appState->settings().setSaffelChatApiKey(QStringLiteral("typed-and-saved"));
    ASSERT_TRUE(spinUntil([&] { return !appState->settings().hasPendingSecretWrites(); }));
    // A successful write clears the error of the earlier one, so the key counts again.
    EXPECT_FALSE(appState->settings().keychainError(AppSettings::Keys::saffelChatApiKey).has_value());
}

// A keyring that takes its time (a busy daemon, a collection being unlocked): the press reads the
// keys on a worker, the main thread stays free meanwhile, and the recording starts with the
// stored key once they are in (never as if no key were stored).
TEST_F(SaffelChatRecording, AStartWaitsForASlowKeyringWithoutHoldingTheMainThread)
{
    AppState& app = buildChat();
    // Each store operation takes 400 ms. If one ran on the main thread, the gap measured below
    // would be at least that long, well over the 100 ms allowed.
    secrets->beforeOperation
        = [](FakeSecretStore::Operation) { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
    // Takes the delay away on leaving the test, also when an ASSERT returns early, so the teardown
    // does not run with it.
    const auto answerAtOnce = qScopeGuard([&] { secrets->beforeOperation = nullptr; });
    MainThreadWatchdog watchdog;
    // The handler is called directly, as press() would wait for the keys and hide the moment
    // before they are in.
    hotkeyMonitor->onSaffelChatStart();
    drainEvents();
    EXPECT_FALSE(app.saffelChat().saffelChatRecorder()) << "not before the keys are in";
    ASSERT_TRUE(spinUntil([&] { return app.saffelChat().saffelChatRecorder() != nullptr; }, std::chrono::seconds(20)));
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(chat().isRecording());
    EXPECT_TRUE(chat().messages().isEmpty()) << "the stored key counts";
    EXPECT_TRUE(lines().contains(QStringLiteral("Zazovor Orevuzo recording started.")));
    const auto calls = secrets->callsSnapshot();
    // An empty list would let the loop below pass without having checked a call.
    ASSERT_FALSE(calls.empty());
    for (const FakeSecretStore::Call& call : calls) {
        EXPECT_NE(call.thread, QThread::currentThreadId()) << "the keyring is read off the main thread";
    }
}

// A second press while the keys are still being read takes the start back: nothing records.
TEST_F(SaffelChatRecording, ASecondPressWhileTheKeysAreReadStartsNothing)
{
    AppState& app = buildChat();
    secrets->beforeOperation
        = [](FakeSecretStore::Operation) { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
    const auto answerAtOnce = qScopeGuard([&] { secrets->beforeOperation = nullptr; });
    // Two bare calls in a row: press() waits for the keys, so a second press through it would come
    // too late to fall into the loading.
    hotkeyMonitor->onSaffelChatStart();
    hotkeyMonitor->onSaffelChatStart();
    ASSERT_TRUE(spinUntil([&] { return app.settings().didLoadStoredIntegrationKeys(); }, std::chrono::seconds(20)));
    // Runs whatever was queued behind the loaded keys. A start that had survived the second press
    // would record here.
    drainEvents();
    EXPECT_FALSE(app.saffelChat().saffelChatRecorder());
    EXPECT_FALSE(chat().isRecording());
    EXPECT_TRUE(sounds->played.isEmpty());
    EXPECT_FALSE(lines().contains(QStringLiteral("Zazovor Orevuzo recording started.")));

    // the next press starts one
    press();
    // The cancelled start leaves no state behind, so a single press is enough to begin.
    EXPECT_TRUE(app.saffelChat().saffelChatRecorder());
}

TEST_F(SaffelChatRecording, ALoadingSpeechAnalyzerSkipsTheStartWithALine)
{
    AppState& app = buildChat();
    // Accepts every model, so the choice on the next line is not turned down for want of an engine
    // on this machine.
    SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    // The model is chosen but its loading is not awaited, so the press meets it while it is not
    // ready.
    app.settings().setSpeechModel(QStringLiteral("apple_speech-analyzer"));
    frontEditor(QStringLiteral("Notes"));
    press();
    EXPECT_FALSE(app.saffelChat().saffelChatRecorder());
    EXPECT_EQ(clickMonitor->installs, 0);
    EXPECT_TRUE(
        lines().contains(QStringLiteral("Zazovor Orevuzo start skipped because the SpeechAnalyzer model is loading.")));
    EXPECT_FALSE(lines().contains(QStringLiteral("Zazovor Orevuzo recording started.")));
}

TEST_F(SaffelChatRecording, TheFirstPressCapturesTheFrontWindowWatchesClicksAndRecords)
{
    AppState& app = buildChat();
    frontEditor(QStringLiteral("Notes"));
    press();

    ASSERT_TRUE(app.saffelChat().saffelChatRecorder());
    EXPECT_TRUE(chat().isRecording());
    // The dictation's pipeline stays free although a recording runs.
    EXPECT_FALSE(app.pipelineOwner().has_value()) << "the chat has its own recorder";
    EXPECT_EQ(clickMonitor->installedCount(), 1);
    EXPECT_EQ(sounds->played, QList<SoundPlayer::Sound> { SoundPlayer::Sound::start });
    EXPECT_TRUE(windows->calls.contains(QStringLiteral("saffelChat")));
    EXPECT_TRUE(lines().contains(QStringLiteral("Zazovor Orevuzo recording started.")));
    EXPECT_TRUE(chatMicrophone->running());

    // The recording's state is checked above without waiting for the capture, because the start
    // does not depend on it. The lists below are filled when the capture ends.
    waitForCaptures();
    EXPECT_EQ(chat().capturedAppNames(), QStringList { QStringLiteral("Editor") });
    // The key of a captured window is its identifier, a colon and its title. Clicks are compared
    // with it to tell whether the window is a new one.
    EXPECT_EQ(app.saffelChat().lastCapturedWindowTitle(), QStringLiteral("org.example.editor:Notes"));
    EXPECT_EQ(shots(), 1);
    EXPECT_EQ(chat().preCapturedScreenContexts, QStringList { QStringLiteral("window text 1") });
    EXPECT_TRUE(lines().contains(QStringLiteral("Zazovor orevuzo captured: Editor")));
    // Taking a picture can be slow, so it must run on a worker.
    EXPECT_FALSE(pictures->calledOnMainThread);
    EXPECT_FALSE(frontWindows->askedOnMainThread) << "the desktop is asked off the main thread";
}

// The desktop may take a second or more to say which window is in front (the accessibility bus
// on GNOME and KDE): the press starts the recording at once, the main thread stays free while the
// answer comes, and the window's name, picture and text then join the bundle.
TEST_F(SaffelChatRecording, ASlowAnswerOfTheFrontWindowNeverHoldsTheMainThread)
{
    AppState& app = buildChat();
    // Loads the keys ahead of the watchdog, so the gap measured is due to the question about the
    // window and not to the key store.
    app.loadStoredIntegrationKeysIfNeeded();
    frontEditor(QStringLiteral("Notes"));
    // One delay for one question, ten times as long as the gap allowed on the main thread.
    frontWindows->answerDelays = { std::chrono::milliseconds(1000) };
    MainThreadWatchdog watchdog;
    press();
    ASSERT_TRUE(app.saffelChat().saffelChatRecorder());
    EXPECT_TRUE(chat().isRecording());
    EXPECT_TRUE(sounds->played.contains(SoundPlayer::Sound::start));
    waitForCaptures();
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
    // One question has to serve the name, the key and the picture. A second one would cost the
    // wait again and might be answered with another window.
    EXPECT_EQ(frontWindows->asks.load(), 1);
    EXPECT_EQ(chat().capturedAppNames(), QStringList { QStringLiteral("Editor") });
    EXPECT_EQ(app.saffelChat().lastCapturedWindowTitle(), QStringLiteral("org.example.editor:Notes"));
    EXPECT_EQ(shots(), 1);
    EXPECT_EQ(chat().preCapturedScreenContexts, QStringList { QStringLiteral("window text 1") });
}

// An answer overtaken by a later one (the start's slow ask, a click's quick one) is stale: the
// window in front now counts, once.
TEST_F(SaffelChatRecording, AnAnswerOvertakenByALaterOneAddsNothing)
{
    AppState& app = buildChat();
    frontEditor(QStringLiteral("Notes"));
    // The delays are used in order: 1500 ms for the question at the start, none for the one after
    // the click, so the later question is answered first.
    frontWindows->answerDelays = { std::chrono::milliseconds(1500), std::chrono::milliseconds(0) };
    press();
    // Waits until the start's question has been put and has taken the long delay. Otherwise the
    // click's question could take it and the order would be reversed.
    ASSERT_TRUE(spinUntil([&] { return frontWindows->asks.load() == 1; }));
    auto draft = FakeWindowList::application(4242, QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    draft.windowTitle = QStringLiteral("Draft");
    // The first question is still waiting on a worker at this point, so the window is changed
    // through setActive and not by assigning the member.
    frontWindows->setActive(draft);
    clickMonitor->click();
    chatTimers->fire(SaffelChatRoad::saffelChatCaptureDelay);
    waitForCaptures();
    EXPECT_EQ(frontWindows->asks.load(), 2);
    // The quick answer's \"Draft\" has been captured. When the slow answer arrives it is dropped,
    // so there is one name and one picture where two questions were asked.
    EXPECT_EQ(chat().capturedAppNames(), QStringList { QStringLiteral("Editor") });
    EXPECT_EQ(app.saffelChat().lastCapturedWindowTitle(), QStringLiteral("org.example.editor:Draft"));
    EXPECT_EQ(shots(), 1);
}

TEST_F(SaffelChatRecording, TheChosenInputDeviceIsRecorded)
{
    // Set before the build and read when the recording starts; the chosen number has to reach the
    // microphone itself.
    selectedDevice = 7;
    buildChat();
    press();
    const auto calls = chatMicrophone->callLog();
    EXPECT_NE(std::find(calls.begin(), calls.end(), QStringLiteral("setCurrentDevice 7")), calls.end());
}

TEST_F(SaffelChatRecording, WithoutScreenContextNothingIsCapturedOrWatched)
{
    AppState& app = buildChat();
    // Switched off after the build, so the press must read the setting afresh.
    app.settings().setSaffelChatIncludeScreenContext(false);
    frontEditor(QStringLiteral("Notes"));
    press();
    ASSERT_TRUE(app.saffelChat().saffelChatRecorder());
    EXPECT_EQ(clickMonitor->installs, 0);
    EXPECT_TRUE(chat().capturedAppNames().isEmpty());
    EXPECT_EQ(pictures->calls, 0);
    speak();
    press();
    ASSERT_TRUE(spinUntil([&] { return chat().isReviewingContext(); }));
    // No context is nullopt, not an empty string, so the review can tell that nothing was
    // gathered.
    EXPECT_EQ(chat().capturedScreenContext(), std::nullopt);
    EXPECT_TRUE(chat().capturedScreenshots().isEmpty());
}

TEST_F(SaffelChatRecording, ClicksCaptureOnlyWindowsNotCapturedJustBefore)
{
    buildChat();
    frontEditor(QStringLiteral("Notes"));
    press();
    waitForCaptures();

    // The key is still \"org.example.editor:Notes\", equal to the last one captured, so the click
    // is dropped.
    clickAndWait();
    EXPECT_EQ(chat().capturedAppNames().size(), 1) << "a click in the same window captures nothing";

    frontEditor(QStringLiteral("Draft"));
    clickAndWait();
    EXPECT_EQ(chat().capturedAppNames(), (QStringList { QStringLiteral("Editor"), QStringLiteral("Editor") }))
        << "another window of the same application with another title";
    EXPECT_EQ(shots(), 2);

    // Our own process number marks the window as ours; its identifier and title are new and would
    // otherwise count as another window.
    front(QCoreApplication::applicationPid(), QStringLiteral("vorntsaffel"), QStringLiteral("Vornt Saffel"),
        QStringLiteral("Chat"));
    clickAndWait();
    EXPECT_EQ(chat().capturedAppNames().size(), 2) << "our own windows are never captured";

    frontWindows->active.reset();
    clickAndWait();
    front(99, QString(), QStringLiteral("Nameless"), QStringLiteral("x"));
    clickAndWait();
    EXPECT_EQ(chat().capturedAppNames().size(), 2) << "no front application, or one without an identifier";
    // The start and five clicks make six chances to capture, and two were taken. The numbers 1 and
    // 2 show that the skipped windows were not sent to recognition either.
    EXPECT_EQ(chat().preCapturedScreenContexts,
        (QStringList { QStringLiteral("window text 1"), QStringLiteral("window text 2") }));
}

TEST_F(SaffelChatRecording, UntitledWindowsOfOneApplicationShareOneKey)
{
    AppState& app = buildChat();
    front(501, QStringLiteral("id"), QString(), QString());
    // Cleared on the stored value as well, so the name is empty whatever the helper made of the
    // empty argument.
    frontWindows->active->localizedName.clear();
    press();
    waitForCaptures();
    // With an empty title the key is the identifier and the bare colon: \"id\" gives \"id:\".
    EXPECT_EQ(app.saffelChat().lastCapturedWindowTitle(), QStringLiteral("id:"));
    EXPECT_EQ(chat().capturedAppNames(), QStringList { QStringLiteral("Unknown") }) << "no name gives \"Unknown\"";

    auto second = *frontWindows->active;
    // A different window by its number, but the number is no part of the key, so \"id:\" comes out
    // again and the click adds nothing.
    second.windowID = 77;
    frontWindows->active = second;
    clickAndWait();
    EXPECT_EQ(chat().capturedAppNames().size(), 1);
}

TEST_F(SaffelChatRecording, APictureIsKeptAtHalfItsPixelsRoundedDown)
{
    // Both sides are odd to show the rounding: 1001 / 2 gives 500 and 601 / 2 gives 300.
    pictures->image = QImage(1001, 601, QImage::Format_RGB32);
    pictures->image->fill(Qt::darkGreen);
    buildChat();
    frontEditor(QStringLiteral("Notes"));
    press();
    waitForCaptures();
    ASSERT_EQ(shots(), 1);
    EXPECT_EQ(chat().capturedScreenshots().first().size(), QSize(500, 300));
    // The middle of the half-size picture. The colour shows that the content was scaled along and
    // that this is not just an empty image of the right size.
    EXPECT_EQ(chat().capturedScreenshots().first().pixelColor(250, 150), QColor(Qt::darkGreen));
}

TEST_F(SaffelChatRecording, AFailedPictureLeavesTheOtherListsLonger)
{
    buildChat();
    frontEditor(QStringLiteral("Notes"));
    press();
    waitForCaptures();
    // Two ways to get no picture follow: first the capture reports an error, then it succeeds but
    // returns no image.
    pictures->error = PlatformError { QStringLiteral("window closed") };
    frontEditor(QStringLiteral("Draft"));
    clickAndWait();
    pictures->error.reset();
    pictures->image.reset();
    frontEditor(QStringLiteral("Empty"));
    clickAndWait();

    // Name and text are kept without a picture. The lists can differ in length, so an index into
    // the names is not an index into the pictures: here the third name has none.
    EXPECT_EQ(chat().capturedAppNames().size(), 3);
    EXPECT_EQ(chat().preCapturedScreenContexts.size(), 3);
    EXPECT_EQ(shots(), 1) << "neither a failed capture nor no window adds a picture";
    EXPECT_EQ(lines().filter(QStringLiteral("Zazovor orevuzo captured: Editor")).size(), 3);
}

TEST_F(SaffelChatRecording, TheSecondPressEndsTheRecordingAndOpensTheReview)
{
    AppState& app = buildChat();
    frontEditor(QStringLiteral("Notes"));
    press();
    waitForCaptures();
    speak();
    // The end of a recording sends the bindings again; counting from here keeps the updates of the
    // start out of the check.
    const std::size_t updatesBefore = hotkeyMonitor->bindingUpdates.size();
    press();

    EXPECT_FALSE(app.saffelChat().saffelChatRecorder());
    EXPECT_FALSE(chat().isRecording());
    EXPECT_EQ(clickMonitor->installedCount(), 0);
    EXPECT_EQ(app.saffelChat().lastCapturedWindowTitle(), std::nullopt);
    ASSERT_GT(hotkeyMonitor->bindingUpdates.size(), updatesBefore);
    // The last update must match what the application would bind now, with the recording over.
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back(), app.shortcutBindings());
    EXPECT_TRUE(hotkeyMonitor->bindingUpdates.back().contains(ChordAction::saffelChat)) << "the chat is still on";
    EXPECT_EQ(sounds->played, (QList<SoundPlayer::Sound> { SoundPlayer::Sound::start, SoundPlayer::Sound::stop }));
    EXPECT_TRUE(lines().contains(QStringLiteral("Zazovor Orevuzo recording stopped.")));

    ASSERT_TRUE(spinUntil([&] { return chat().isReviewingContext(); }));
    EXPECT_FALSE(chat().isTranscribing());
    EXPECT_GT(transcribedSamples, 0u) << "the recorded samples are transcribed";
    EXPECT_EQ(cleanupInputs, QStringList { QStringLiteral("take a note") })
        << "the dictation's cleanup cleans the command";
    // The command is cleaned by itself. The windows' text goes to the review as context and not
    // into the cleanup.
    EXPECT_FALSE(cleanupHadWindowContext);
    EXPECT_EQ(chat().capturedCommand(), QStringLiteral("Take a note."));
    EXPECT_EQ(chat().capturedScreenContext(), QStringLiteral("window text 1"));
    // The panel is refreshed through the call that acts on an open panel, so finishing the
    // transcription does not bring back a closed one.
    ASSERT_TRUE(spinUntil([&] { return windows->calls.contains(QStringLiteral("saffelChatIfOpen")); }));

    // clicks after the end capture nothing
    frontEditor(QStringLiteral("Later"));
    // No watcher is left to be told of the click, and so no timer is waiting on the next line
    // either.
    EXPECT_EQ(clickMonitor->click(), 0);
    EXPECT_EQ(chatTimers->fire(SaffelChatRoad::saffelChatCaptureDelay), 0);
    EXPECT_EQ(chat().capturedAppNames().size(), 1);
}

TEST_F(SaffelChatRecording, AClickWhoseCaptureComesAfterTheEndCapturesNothing)
{
    buildChat();
    frontEditor(QStringLiteral("Notes"));
    press();
    waitForCaptures();
    frontEditor(QStringLiteral("Draft"));
    // Not clickAndWait: the second press has to come between the click and its delayed capture,
    // which is then due when no recording runs.
    clickMonitor->click();
    press();
    chatTimers->fire(SaffelChatRoad::saffelChatCaptureDelay);
    waitForCaptures();
    EXPECT_EQ(chat().capturedAppNames().size(), 1);
}

TEST_F(SaffelChatRecording, ARecordingWithoutSamplesOpensNoReview)
{
    buildChat();
    press();
    // Nothing was spoken between the two presses, so the recorder hands over no samples and the
    // transcription is passed over.
    press();
    ASSERT_TRUE(spinUntil([&] { return windows->calls.contains(QStringLiteral("saffelChatIfOpen")); }));
    EXPECT_FALSE(chat().isReviewingContext());
    EXPECT_FALSE(chat().isTranscribing());
    EXPECT_TRUE(
        spinUntil([&] { return lines().contains(QStringLiteral("Zazovor Orevuzo: empty audio buffer, skipping.")); }));
}

TEST_F(SaffelChatRecording, AThirdPressEmptiesTheBundleUnderReview)
{
    buildChat();
    frontEditor(QStringLiteral("Notes"));
    press();
    waitForCaptures();
    speak();
    press();
    ASSERT_TRUE(spinUntil([&] { return chat().isReviewingContext(); }));
    // A message placed in the thread by hand, to tell what a new recording clears from what it
    // keeps.
    SaffelChatMessage earlier;
    earlier.text = QStringLiteral("an earlier question");
    chat().setMessages({ earlier });

    // With no window in front the new recording captures nothing, so lists found empty below have
    // been emptied and not filled afresh.
    frontWindows->active.reset();
    press();
    EXPECT_TRUE(chat().isRecording());
    EXPECT_FALSE(chat().isReviewingContext());
    EXPECT_EQ(chat().capturedCommand(), std::nullopt);
    EXPECT_EQ(chat().capturedScreenContext(), std::nullopt);
    EXPECT_TRUE(chat().capturedScreenshots().isEmpty());
    EXPECT_TRUE(chat().capturedContextTexts().isEmpty());
    EXPECT_TRUE(chat().capturedAppNames().isEmpty());
    EXPECT_TRUE(chat().preCapturedScreenContexts.isEmpty());
    ASSERT_EQ(chat().messages().size(), 1) << "the thread stays";
    EXPECT_EQ(chat().messages().first().text, QStringLiteral("an earlier question"));
}

TEST_F(SaffelChatRecording, SwitchingTheChatOffDuringARecordingStillLetsTheNextPressEndIt)
{
    AppState& app = buildChat();
    press();
    ASSERT_TRUE(app.saffelChat().saffelChatRecorder());
    app.settings().setSaffelChatEnabled(false);
    // If the chord were unbound at once, the user would have no way to end the recording with it.
    // The binding goes when the recording ends.
    EXPECT_TRUE(hotkeyMonitor->bindingUpdates.back().contains(ChordAction::saffelChat)) << "bound while it records";
    press();
    EXPECT_FALSE(app.saffelChat().saffelChatRecorder());
    EXPECT_TRUE(lines().contains(QStringLiteral("Zazovor Orevuzo recording stopped.")));
    EXPECT_FALSE(hotkeyMonitor->bindingUpdates.back().contains(ChordAction::saffelChat));
}

TEST_F(SaffelChatRecording, ARecorderThatDoesNotStartLeavesNoRecording)
{
    chatMicrophone->startError = QStringLiteral("device busy");
    AppState& app = buildChat();
    frontEditor(QStringLiteral("Notes"));
    press();

    EXPECT_FALSE(app.saffelChat().saffelChatRecorder());
    EXPECT_FALSE(chat().isRecording());
    // The two counters together tell the story: the watch was installed once, before the
    // microphone was tried, and none is left.
    EXPECT_EQ(clickMonitor->installs, 1);
    EXPECT_EQ(clickMonitor->installedCount(), 0) << "the click watch is removed";
    EXPECT_TRUE(sounds->played.isEmpty());
    const QStringList failures = lines().filter(QStringLiteral("Zazovor Orevuzo recording failed to start: "));
    ASSERT_EQ(failures.size(), 1);
    // The device's own error has to come through, both in the log and in the message shown in the
    // panel.
    EXPECT_TRUE(failures.first().contains(QStringLiteral("device busy"))) << failures.first().toStdString();
    EXPECT_FALSE(lines().contains(QStringLiteral("Zazovor Orevuzo recording started.")));
    ASSERT_FALSE(chat().messages().isEmpty());
    const SaffelChatMessage& shown = chat().messages().last();
    EXPECT_EQ(shown.role, SaffelChatMessage::Role::assistant);
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Error: "))) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains(QStringLiteral("device busy"))) << shown.text.toStdString();
    EXPECT_TRUE(windows->calls.contains(QStringLiteral("saffelChat")));

    // The capture of the front window had already begun when the microphone failed. Its results
    // arrive later and have to be dropped, so the lists are read after it has ended.
    waitForCaptures();
    EXPECT_TRUE(chat().capturedScreenshots().isEmpty()) << "nothing of the failed recording is kept";
    EXPECT_TRUE(chat().preCapturedScreenContexts.isEmpty());

    // the next press tries again rather than ending a recording that never ran
    chatMicrophone->startError.reset();
    press();
    EXPECT_TRUE(app.saffelChat().saffelChatRecorder());
}

TEST_F(SaffelChatRecording, ACaptureThatEndsAfterTheNextRecordingBeganAddsNothing)
{
    // Starts without permits, so picture captures stop at it until the test releases them. It is
    // local, which is why the captures are waited for before the test ends.
    QSemaphore gate;
    buildChat();
    frontEditor(QStringLiteral("Notes"));
    pictures->gate = &gate;
    press();
    speak();
    press();
    // The review opens although the first capture is still held at the gate, so the review does
    // not wait for it.
    ASSERT_TRUE(spinUntil([&] { return chat().isReviewingContext(); }));

    frontEditor(QStringLiteral("Draft"));
    press();
    // One permit for each of the two captures, the first recording's and the second's. Both finish
    // while the second recording runs, and the first one's picture and text belong to a bundle
    // that no longer exists.
    gate.release(2);
    waitForCaptures();
    EXPECT_EQ(shots(), 1) << "only the new recording's picture";
    EXPECT_EQ(chat().preCapturedScreenContexts.size(), 1) << "only the new recording's text";
    EXPECT_EQ(chat().capturedAppNames(), QStringList { QStringLiteral("Editor") });
}

TEST_F(SaffelChatRecording, TheSessionAsksTheApplicationForItsBackendAndCleanup)
{
    AppState& app = buildChat();
    SaffelChatSession& session = app.saffelChatSession();
    ASSERT_TRUE(session.backendProvider);
    EXPECT_NE(session.backendProvider(), nullptr) << "a key is stored";
    ASSERT_TRUE(session.cleanupProvider);
    EXPECT_EQ(awaitResult(session.cleanupProvider(QStringLiteral("raw words"))), QStringLiteral("Take a note."));
    session.debugLogger(DebugLogCategory::model, QStringLiteral("a line of the chat"));
    EXPECT_TRUE(spinUntil([&] { return lines().contains(QStringLiteral("a line of the chat")); }));

    // Copies of the two callables, because the session that holds them goes away with the
    // application.
    const auto backend = session.backendProvider;
    const auto cleanup = session.cleanupProvider;
    appState.reset();
    EXPECT_EQ(backend(), nullptr) << "none once the application object is gone";
    // Without an application there is nobody to clean the words, so they come back unchanged and
    // the caller still gets an answer.
    EXPECT_EQ(awaitResult(cleanup(QStringLiteral("raw words"))), QStringLiteral("raw words"));
}

// As for a dictation: the press readies the speech engine, so the transcription of the request
// finds its state made, and the engine is let go once the words are in.
TEST_F(SaffelChatRecording, ThePressReadiesTheSpeechEngineUntilTheRequestIsTranscribed)
{
    auto engine = std::make_shared<FakeWhisperRecognizer>();
    engine->segments = { QStringLiteral(" take a note") };
    buildChat(true, true, engine);
    EXPECT_EQ(engine->holdsAsked, 0) << "the engine was readied at rest";
    // The engine runs on another thread and changes the number there, so it is read under the
    // engine's own lock.
    const auto running = [&engine] {
        std::lock_guard lock(engine->mutex);
        return engine->running;
    };
    // The second round shows that letting the engine go is not final: the next press asks for a
    // new hold.
    for (int request = 1; request <= 2; ++request) {
        SCOPED_TRACE(request);
        // With the gate closed the transcription stops inside the engine, which gives the test
        // time to see that the hold is still there.
        engine->setGateOpen(false);
        press();
        ASSERT_TRUE(chat().isRecording());
        // The requests for a hold add up over the rounds, 1 after the first press and 2 after the
        // second, while the number of live holds goes back to 0 in between.
        EXPECT_EQ(engine->holdsAsked, request) << "not readied while the user speaks";
        EXPECT_EQ(*engine->liveHolds, 1);
        speak();
        press();
        ASSERT_TRUE(spinUntil([&] { return running() == 1; }));
        EXPECT_EQ(*engine->liveHolds, 1) << "let go before its transcription ran";
        engine->setGateOpen(true);
        // Both conditions are needed: the review must be open and the transcription over before
        // the hold can be expected to be gone.
        ASSERT_TRUE(spinUntil([&] { return chat().isReviewingContext() && !chat().isTranscribing(); }));
        EXPECT_EQ(chat().capturedCommand(), QStringLiteral("Take a note."));
        EXPECT_EQ(*engine->liveHolds, 0) << "still held after the request";
    }
}

TEST_F(SaffelChatRecording, ARecordingThatDoesNotStartLetsTheSpeechEngineGo)
{
    auto engine = std::make_shared<FakeWhisperRecognizer>();
    chatMicrophone->startError = QStringLiteral("the device is busy");
    buildChat(true, true, engine);
    press();
    ASSERT_FALSE(chat().isRecording());
    // The engine was asked for before the microphone failed, so there is a hold to give back;
    // without this check a zero below might mean it was not taken.
    EXPECT_EQ(engine->holdsAsked, 1);
    EXPECT_EQ(*engine->liveHolds, 0) << "a recording that never began keeps the engine ready";
}

TEST_F(SaffelChatRecording, AChatRecordingCountsAsSpeechWork)
{
    AppState& app = buildChat();
    EXPECT_FALSE(app.speechModel().isSpeechAnalyzerSessionActive());
    press();
    // The chat records through its own recorder and not the dictation's, so its recording has to
    // be counted separately for the speech model to be seen as in use.
    EXPECT_TRUE(app.speechModel().isSpeechAnalyzerSessionActive());
}

} // namespace
} // namespace appstatetest
