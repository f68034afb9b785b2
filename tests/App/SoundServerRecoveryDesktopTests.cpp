// Dictation against a real PulseAudio server whose microphone and whose very self come and go: a
// private server (so that the session's shared one is never disturbed), the application object
// with the real recorder, the real PulseAudio capture and source watch, and fakes for the chord
// monitor, the speech engine and the clipboard.
#include "App/AppStartup.h"
#include "App/DictationRoad.h"
#include "App/OverlayMessage.h"
#include "App/RecordingOverlayController.h"
#include "Audio/AudioInputWatch.h"
#include "Audio/PulseAudioTestServer.h"
#include "Audio/SystemAudioRecorder.h"
#include "Platform/AudioPlatform.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Platform/Linux/PulseAudioSourceWatcher.h"
#include "Platform/Linux/PulseAudioSystemAudioCapture.h"

#include "AppStateTestRig.h"
#include "support/MissingPart.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>

namespace appstatetest {

namespace {

// A sink whose monitor replays into it: the null sink plays silence in real time, so a
// microphone made from its monitor delivers audio as a real one would.
const QString feedSink = QStringLiteral("load-module module-null-sink sink_name=feed");
const QString microphoneModule = QStringLiteral("module-remap-source");
const QStringList microphoneArguments { QStringLiteral("master=feed.monitor"), QStringLiteral("source_name=mic") };

// The longest time the main thread went without running a 10 ms timer, while it lives.
class StallMeter {
public:
    StallMeter()
    {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start(10);
    }
    qint64 longestStallMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

} // namespace

class SoundServerRecovery : public AppStateRig {
protected:
    void SetUp() override
    {
        if (!pulse.isReady()) {
            if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
                VS_MISSING_PART("the PulseAudio server (no \"pulseaudio\" on PATH; scripts/packages.txt installs it)");
            }
            VS_MISSING_PART("a running PulseAudio server (\"pulseaudio\" could not be started)");
        }
        const QString server = pulse.server();
        AudioPlatform::install([server] { return std::make_unique<PulseAudioMicrophoneCapture>(server); },
            [server] { return std::make_unique<PulseAudioSystemAudioCapture>(server); },
            std::make_shared<PulseAudioInputDevices>(server),
            [server] { return std::make_unique<PulseAudioSourceWatcher>(server, std::chrono::milliseconds(500)); });
    }
    void TearDown() override
    {
        appState.reset();
        drainEvents();
        AudioPlatform::install({}, {}, {});
    }

    bool loadMicrophone()
    {
        QStringList arguments { QStringLiteral("load-module"), microphoneModule };
        arguments << microphoneArguments;
        microphoneModuleIndex = pulse.pactl(arguments).value_or(QString());
        return !microphoneModuleIndex.isEmpty()
            && pulse.pactl({ QStringLiteral("set-default-source"), QStringLiteral("mic") });
    }
    bool unloadMicrophone()
    {
        return pulse.pactl({ QStringLiteral("unload-module"), microphoneModuleIndex }).has_value();
    }

    // The application object on the real recorder and source watch, ready for dictation (the
    // start-up of the app, without the permission prompts), with a transcription that tells
    // how many samples it got.
    ::AppState& startedApp()
    {
        auto deps = dependencies();
        deps.audioRecorder = std::make_shared<AudioRecorder>();
        deps.resetAudioRecorder = nullptr; // the real engine reset
        TextPaster::Options pasteOptions;
        pasteOptions.pasteboard = pasteboard;
        pasteOptions.canPasteIntoFocusedElement = pasteprobes::answering([] { return true; });
        pasteOptions.prepareCommandV
            = pasteprobes::keystrokeWhile(alive, [this] { pasted << pasteboard->string().value_or(QString()); });
        pasteOptions.pasteSessionProvider = pasteprobes::noSession();
        pasteOptions.frontmostApplicationProvider = [] { return std::optional<PasteTargetApplication>(); };
        deps.textPaster = std::make_shared<TextPaster>(pasteOptions);
        auto& app = build(std::move(deps));
        app.settings().setCleanupEnabled(false);
        auto started = app.startup().initialize(true);
        answerLoad();
        EXPECT_TRUE(spinUntil([&] { return started.isFinished(); }));
        app.dictation().transcribeAudioBufferOverride = [this](const std::vector<float>& samples) {
            transcribed.push_back(samples.size());
            return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("dictated words")));
        };
        app.dictation().cleanedTranscriptionResultOverride = [](const QString& text, const std::optional<OCRContext>&) {
            return QtFuture::makeReadyFuture(::DictationRoad::CleanupAnswer { text, QString(), false, false });
        };
        return app;
    }

    // One push-to-talk dictation of about half a second; true when its text was pasted.
    bool dictate(::AppState& app)
    {
        const qsizetype pastedBefore = pasted.size();
        hotkeyMonitor->onPushToTalkStart();
        if (!spinUntil([&] { return app.isRecording(); })) {
            return false;
        }
        if (!spinUntil([&] { return app.audioRecorder().sampleCount() >= 8000; })) {
            return false;
        }
        hotkeyMonitor->onPushToTalkStop();
        return spinUntil([&] { return pasted.size() > pastedBefore && app.status() == AppStatus::ready; });
    }

    bool logged(const QString& start) const
    {
        return std::ranges::any_of(logMessages(), [&](const QString& line) { return line.startsWith(start); });
    }

    PulseAudioTestServer pulse { feedSink };
    QString microphoneModuleIndex;
    QStringList pasted;
    std::vector<std::size_t> transcribed;
    // what a paste keystroke of this fixture may touch: it goes with the fixture
    std::shared_ptr<const int> alive = std::make_shared<const int>(0);
};

TEST_F(SoundServerRecovery, AMicrophoneMissingAtLaunchIsUsedOnceItAppears)
{
    // only an output: its monitor is no microphone
    auto& app = startedApp();
    EXPECT_EQ(app.status(), AppStatus::ready) << "start-up went on without a microphone";
    EXPECT_EQ(hotkeyMonitor->starts, 1);

    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::error; }));
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::noSoundDetected());
    EXPECT_TRUE(logged(QStringLiteral("Failed to start recording: No audio input device available. (no input source)")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    hotkeyMonitor->onPushToTalkStop();

    // a microphone is plugged in: the watch sees it and the error goes, without a restart
    ASSERT_TRUE(loadMicrophone());
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::ready; }))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Audio input: input source available (mic).")));
    ASSERT_TRUE(dictate(app));
    EXPECT_EQ(pasted.last(), QStringLiteral("dictated words"));
}

TEST_F(SoundServerRecovery, AMicrophoneUnloadedMidRecordingEndsItAndItsAudioIsTranscribed)
{
    ASSERT_TRUE(loadMicrophone());
    auto& app = startedApp();
    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.isRecording(); }));
    ASSERT_TRUE(spinUntil([&] { return app.audioRecorder().sampleCount() >= 4000; }));

    ASSERT_TRUE(unloadMicrophone());
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); })) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::audioInputLost());
    ASSERT_EQ(transcribed.size(), 1u);
    EXPECT_GE(transcribed.front(), 4000u) << "the audio recorded before the loss was transcribed";
    EXPECT_TRUE(logged(QStringLiteral("Recording interrupted: the input source mic went away.")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::ready && !app.pipelineOwner(); }));
    hotkeyMonitor->onPushToTalkStop(); // the chord's release later does nothing

    // the microphone comes back: dictation works again
    ASSERT_TRUE(loadMicrophone());
    ASSERT_TRUE(spinUntil([&] { return logged(QStringLiteral("Audio input: input source available (mic).")); }));
    ASSERT_TRUE(dictate(app)) << logMessages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SoundServerRecovery, ASoundServerKilledMidRecordingAndStartedAgainBringsDictationBack)
{
    ASSERT_TRUE(loadMicrophone());
    auto& app = startedApp();
    StallMeter stalls;
    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.isRecording(); }));
    ASSERT_TRUE(spinUntil([&] { return app.audioRecorder().sampleCount() >= 4000; }));

    pulse.kill();
    ASSERT_TRUE(spinUntil([&] { return !pasted.isEmpty(); })) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(transcribed.front(), 4000u);
    EXPECT_TRUE(logged(QStringLiteral("Recording interrupted: the sound server went away")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(spinUntil([&] { return logged(QStringLiteral("Audio input: the sound server is not reachable")); }));
    hotkeyMonitor->onPushToTalkStop();

    // a chord while the server is gone fails with its real cause
    hotkeyMonitor->onPushToTalkStart();
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::error; }));
    EXPECT_TRUE(logged(QStringLiteral("Failed to start recording: No audio input device available. (no sound server")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    hotkeyMonitor->onPushToTalkStop();

    // the server is back (with its devices as configured, the microphone loaded again): the
    // watch reconnects on its own and the error goes
    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(loadMicrophone());
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::ready; }))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(dictate(app)) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pasted.size(), 2);
    // the main thread never waited on the vanished server (a blocked wait would take 5 s)
    EXPECT_LT(stalls.longestStallMs(), 2000) << "a wait on the server is bounded by 5 s: a stall this long is one";
}

TEST_F(SoundServerRecovery, SystemAudioCaptureKeepsWhatItRecordedWhenTheServerGoes)
{
    SystemAudioRecorder recorder;
    std::atomic<bool> failed = false;
    QString cause;
    std::mutex causeLock;
    recorder.onCaptureFailed = [&](const QString& why) {
        std::lock_guard lock(causeLock);
        cause = why;
        failed = true;
    };
    ASSERT_TRUE(awaitResult(recorder.startRecording()).has_value());
    ASSERT_TRUE(spinUntil([&] { return recorder.audioBuffer().size() >= 4000; }));
    pulse.kill();
    ASSERT_TRUE(spinUntil([&] { return failed.load(); }));
    {
        std::lock_guard lock(causeLock);
        EXPECT_TRUE(cause.startsWith(QStringLiteral("the sound server went away"))) << cause.toStdString();
    }
    EXPECT_GE(awaitResult(recorder.stopRecording()).size(), 4000u);

    // the next start after the server is back records again
    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(awaitResult(recorder.startRecording()).has_value());
    ASSERT_TRUE(spinUntil([&] { return recorder.audioBuffer().size() >= 1600; }));
    EXPECT_GE(awaitResult(recorder.stopRecording()).size(), 1600u);
}

} // namespace appstatetest
