// The dictation road on the real stack of the headless session: a sentence spoken by espeak-ng
// into the pipe microphone, the real recorder, whisper.cpp with the tiny model.
#include "App/AppState.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/TextCleanupManager.h"
#include "Input/FocusedElementLocator.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "Platform/WindowListService.h"
#include "Transcription/SpeechTranscriber.h"

#include "AppStateTestRig.h"
#include "InstalledDesktop.h"
#include "support/LocalHttpServer.h"
#include "support/PasteTargetProcess.h"
#include "Support/UserDefaults.h"

#include "support/EventLoop.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/XTestKeyboard.h"

namespace {

std::optional<std::uint32_t> inputDeviceNamed(const QString& uid)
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
bool speakIntoPipeMicrophone(const SpokenClip& clip)
{
    QFile pipe(QString::fromLocal8Bit(qgetenv("HEADLESS_MIC_FIFO")));
    if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    return pipe.write(clip.pcm) == clip.pcm.size();
}

template <class T>
std::optional<T> await(QFuture<T> future, std::chrono::seconds bound)
{
    if (!spinUntil([&] { return future.isFinished(); }, bound)) {
        return std::nullopt;
    }
    return future.result();
}

}  // namespace

// The whole app on the real stack shares one suite with the fixture's own check.
namespace appstatetest {
class DictationEndToEnd : public AppStateRig {};
}  // namespace appstatetest
using appstatetest::DictationEndToEnd;

TEST_F(DictationEndToEnd, TheSpokenClipThroughThePipeMicrophoneGivesARawTranscript)
{
    QTemporaryDir folder;
    QString error;
    const auto clip = SpokenClip::make(folder, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();
    ASSERT_GT(clip->samples.size(), 16000u);

    AudioRecorder recorder([] { return std::make_unique<PulseAudioMicrophoneCapture>(); });
    recorder.targetDeviceID = inputDeviceNamed(QStringLiteral("pipemic"));
    ASSERT_TRUE(recorder.targetDeviceID.has_value());
    ASSERT_TRUE(recorder.startRecording().has_value());
    ASSERT_TRUE(speakIntoPipeMicrophone(*clip));
    ASSERT_TRUE(spinUntil([&] { return recorder.sampleCount() >= clip->samples.size(); }, std::chrono::seconds(30)));
    const auto recording = await(recorder.stopRecording(), std::chrono::seconds(30));
    ASSERT_TRUE(recording.has_value());
    // the pipe is bit-exact: the recording is the clip, so the transcript below is pinned
    ASSERT_EQ(*recording, clip->samples);

    QTemporaryDir models;
    auto manager = TinyWhisperModel::manager(models);
    auto load = manager->loadModel();
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(manager->isReady());
    SpeechTranscriber transcriber(manager.get());
    const auto text = await(transcriber.transcribe(*recording), std::chrono::seconds(300));
    ASSERT_TRUE(text.has_value()) << "the transcription did not finish";
    ASSERT_TRUE(text->has_value()) << "the tiny model heard nothing in the clip";
    EXPECT_FALSE((*text)->trimmed().isEmpty());
    RecordProperty("transcript", (*text)->toStdString());
}

namespace appstatetest {

// The application object on the real stack: the chord monitor on the X server, the recorder on
// the pipe microphone, whisper.cpp and llama.cpp on the tiny models, the real paster aiming at
// a text field of another process.

TEST_F(DictationEndToEnd, TheChordDictatesTheSpokenClipIntoAnotherApplicationsTextField)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    InstalledDesktop desktop;

    QTemporaryDir clipFolder;
    QString error;
    const auto clip = SpokenClip::make(clipFolder, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();
    const auto pipemic = inputDeviceNamed(QStringLiteral("pipemic"));
    ASSERT_TRUE(pipemic.has_value());

    QTemporaryDir speechModels;
    cleanuptest::ModelFolder cleanupModels;
    QFile tinyQwen(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
    ASSERT_TRUE(tinyQwen.open(QIODevice::ReadOnly));
    cleanupModels.contextSize = 256;
    cleanupModels.place(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, tinyQwen.readAll());

    auto deps = dependencies();
    deps.hotkeyMonitor = nullptr;  // the real monitor with the default chords
    deps.modelManager = TinyWhisperModel::manager(speechModels);
    deps.textCleanupManager = std::make_shared<TextCleanupManager>(
        standard, LocalCleanupModelKind::qwen35_0_8b_q4_k_m, QHash<LocalCleanupModelKind, bool>{},
        TextCleanupManager::ProbeExecutionOverride{}, std::function<void()>{},
        TextCleanupManager::Environment{cleanupModels.modelsDirectory(), cleanupModels.hub(), LlamaLanguageModel::engine(),
                                        std::chrono::seconds(20)});
    deps.audioRecorder = std::make_shared<AudioRecorder>([] { return std::make_unique<PulseAudioMicrophoneCapture>(); });
    deps.textPaster = nullptr;  // the real paster over the installed clipboard and keys
    deps.selectedInputDeviceIDProvider = [pipemic] { return pipemic; };
    auto& app = build(std::move(deps));
    app.settings().setSpeechModel(TinyWhisperModel::modelName());
    app.settings().setFrontmostWindowContextEnabled(false);
    app.settings().setCleanupEnabled(true);
    app.debugLogStore().beginLiveViewing();  // the user's words are logged only while someone looks

    auto started = app.initialize(true);
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }, std::chrono::seconds(90)));
    ASSERT_EQ(app.status(), AppStatus::ready) << app.errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(spinUntil([&] { return app.textCleanupManager().isReady(); }, std::chrono::seconds(60)));

    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto active = DesktopPlatform::services().windows->activeApplication();
            return active && active->processID == target.pid();
        },
        std::chrono::seconds(15)));
    ASSERT_TRUE(spinUntil([] { return FocusedElementLocator().canPasteIntoFocusedElement(); }, std::chrono::seconds(20)));

    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    ASSERT_TRUE(spinUntil([&] { return app.isRecording(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(speakIntoPipeMicrophone(*clip));
    ASSERT_TRUE(spinUntil([&] { return app.audioRecorder().sampleCount() >= clip->samples.size(); }, std::chrono::seconds(30)));
    keys.release(XTestKeyboard::altR);
    keys.release(XTestKeyboard::superR);

    const auto loggedText = [&](const QString& prefix) -> std::optional<QString> {
        for (const auto& entry : app.debugLogStore().entries()) {
            if (entry.message.startsWith(prefix)) {
                return entry.message.mid(prefix.size());
            }
        }
        return std::nullopt;
    };
    // first: whisper.cpp heard something in the clip
    ASSERT_TRUE(spinUntil([&] { return loggedText(QStringLiteral("Raw transcription:\n")).has_value(); }, std::chrono::seconds(120)))
        << "no raw transcript: " << logMessages().join(QLatin1Char('\n')).toStdString();
    const QString raw = *loggedText(QStringLiteral("Raw transcription:\n"));
    EXPECT_FALSE(raw.trimmed().isEmpty());
    RecordProperty("rawTranscript", raw.toStdString());

    // then: the field of the other application received the pasted result
    ASSERT_TRUE(spinUntil([&] { return !target.lastText().isEmpty(); }, std::chrono::seconds(120)))
        << target.lines().join(QLatin1Char('\n')).toStdString();
    const QString cleaned = loggedText(QStringLiteral("Final cleaned output:\n")).value_or(QString());
    RecordProperty("pasted", target.lastText().toStdString());
    EXPECT_FALSE(cleaned.isEmpty());
    EXPECT_TRUE(cleaned.simplified().contains(target.lastText().simplified()) || target.lastText().simplified().contains(cleaned.simplified()))
        << "pasted \"" << target.lastText().toStdString() << "\", cleaned \"" << cleaned.toStdString() << "\"";

    // and the dictation's trace line was logged once the paste ended
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::any_of(app.debugLogStore().entries().begin(), app.debugLogStore().entries().end(),
                               [](const DebugLogEntry& e) { return e.category == DebugLogCategory::performance; });
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(app.status(), AppStatus::ready);
}

}  // namespace appstatetest

namespace {

// The debug log of an app running in another process, as its file holds it (the lines of the
// sensitive channel never reach the file).
QList<std::pair<QString, QString>> appLogLines(const QString& dataHome)
{
    QFile file(dataHome + QStringLiteral("/VorntSaffel/debug-log.json"));
    QList<std::pair<QString, QString>> lines;
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject entry = value.toObject();
        lines.append({entry.value(QStringLiteral("category")).toString(), entry.value(QStringLiteral("message")).toString()});
    }
    return lines;
}

bool appLogged(const QString& dataHome, const QString& message)
{
    const auto lines = appLogLines(dataHome);
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.second == message; });
}

QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

}  // namespace

// The built app itself: its speech model served from 127.0.0.1 through the model override,
// checked and loaded; its chord monitor on the X server; the default microphone fed by paplay;
// the paste into another program's text field.
TEST_F(DictationEndToEnd, TheBuiltAppDictatesIntoAnotherProgramsTextField)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    QTemporaryDir home;
    QTemporaryDir work;
    QString error;
    const auto clip = SpokenClip::make(work, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();

    // The tiny model with talkative token embeddings: under the app's own decoding settings the
    // plain tiny model opens with a timestamp past the clip and says nothing.
    const QString modelPath = work.filePath(QStringLiteral("talkative-whisper.en.bin"));
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
                {QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../helpers/make-talkative-whisper.py"),
                 QStringLiteral(VS_TINY_MODELS_DIR "/tiny-whisper.en.bin"), modelPath});
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    QFile modelFile(modelPath);
    ASSERT_TRUE(modelFile.open(QIODevice::ReadOnly));
    const QByteArray model = modelFile.readAll();

    LocalHttpServer hub;
    hub.setRoute(QStringLiteral("/models/talkative-whisper.en.bin"), LocalHttpServer::Route{200, model, {}});
    const QString catalog = work.filePath(QStringLiteral("catalog.json"));
    {
        QFile file(catalog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("openai_whisper-tiny.en"),
                                              QJsonObject{{QStringLiteral("url"), QStringLiteral("/models/talkative-whisper.en.bin")},
                                                          {QStringLiteral("sha256"), QString::fromLatin1(sha256Hex(model))},
                                                          {QStringLiteral("byteCount"), double(model.size())}}}})
                       .toJson());
    }
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    {
        UserDefaults defaults(config + QStringLiteral("/VorntSaffel/defaults.json"));
        defaults.set(QStringLiteral("onboardingCompleted"), true);
        defaults.set(QStringLiteral("hasSeenMeetingTranscriptAnnouncement"), true);
        defaults.set(QStringLiteral("speechModel"), QStringLiteral("openai_whisper-tiny.en"));
        defaults.set(QStringLiteral("cleanupEnabled"), false);
        defaults.set(QStringLiteral("playSounds"), false);
        defaults.set(QStringLiteral("updateFeedURL"), QString());
    }

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("VORNTSAFFEL_MODEL_HUB_URL"), hub.baseAddress());
    env.insert(QStringLiteral("VORNTSAFFEL_MODEL_CATALOG_FILE"), catalog);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(VS_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    struct Stop {
        QProcess& process;
        ~Stop()
        {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    } stop{app};

    // the model came from the local hub, was checked and loaded; the chord monitor runs
    ASSERT_TRUE(spinUntil([&] { return appLogged(data, QStringLiteral("Hotkey monitor is ready.")); }, std::chrono::seconds(90)))
        << "app log: " << [&] {
               QStringList all;
               for (const auto& [category, message] : appLogLines(data)) {
                   all << category + QStringLiteral(": ") + message;
               }
               return all.join(QLatin1Char('\n')).toStdString();
           }();
    EXPECT_TRUE(hub.requestedPaths().contains(QStringLiteral("/models/talkative-whisper.en.bin")));

    LinuxDesktopPlatform::install();
    struct Uninstall {
        ~Uninstall() { DesktopPlatform::install({}); }
    } uninstall;
    const auto activeProcess = [] {
        const auto active = DesktopPlatform::services().windows->activeApplication();
        return active ? active->processID : qint64(-1);
    };
    // the app opens its main window at the end of start-up: let it come up first, so that it
    // does not take the focus from the field later
    spinUntil([&] { return activeProcess() == app.processId(); }, std::chrono::seconds(10));

    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(spinUntil([&] { return activeProcess() == target.pid(); }, std::chrono::seconds(15)));
    ASSERT_TRUE(spinUntil([] { return FocusedElementLocator().canPasteIntoFocusedElement(); }, std::chrono::seconds(20)));

    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    ASSERT_TRUE(spinUntil([&] { return appLogged(data, QStringLiteral("Recording started.")); }, std::chrono::seconds(15)));
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), clip->wavPath});
    ASSERT_TRUE(player.waitForFinished(30000));
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    keys.release(XTestKeyboard::altR);
    keys.release(XTestKeyboard::superR);

    // the raw transcript was not empty (with cleanup off it is what gets pasted) ...
    ASSERT_TRUE(spinUntil([&] { return !target.lastText().isEmpty()
                                       || appLogged(data, QStringLiteral("Empty transcription cancelled after a short recording."))
                                       || appLogged(data, QStringLiteral("No sound detected. Check mic in Settings → Recording.")); },
                          std::chrono::seconds(120)));
    // ... and arrived in the other program's field
    ASSERT_FALSE(target.lastText().isEmpty()) << "nothing was transcribed";
    RecordProperty("pasted", target.lastText().left(80).toStdString());
    // ... and the dictation's trace line was logged
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto lines = appLogLines(data);
            return std::any_of(lines.begin(), lines.end(), [](const auto& line) {
                return line.first == QStringLiteral("Performance") && line.second.startsWith(QStringLiteral("session="));
            });
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(QFile::exists(config + QStringLiteral("/autostart/vorntsaffel.desktop"))) << "the login item of the first launch";
}
