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
#include "Platform/Linux/XdgAutostartLoginItem.h"
#include "Platform/WindowListService.h"
#include "Transcription/SpeechTranscriber.h"

#include "AppStateTestRig.h"
#include "DesktopPasteTarget.h"
#include "InstalledDesktop.h"
#include "support/LocalHttpServer.h"
#include "support/PasteTargetProcess.h"
#include "Support/UserDefaults.h"

#include "support/EventLoop.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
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
        TextCleanupManager::Environment{.modelsDirectory = cleanupModels.modelsDirectory(),
                                        .hub = cleanupModels.hub(),
                                        .engine = LlamaLanguageModel::engine(),
                                        .probeTimeLimit = std::chrono::seconds(20),
                                        .promptStateDirectory = QString()});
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
    ASSERT_TRUE(waitUntilFocusedForPaste(target));

    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    ASSERT_TRUE(spinUntil([&] { return app.isRecording(); }));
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

struct AppLogLine {
    QString category;
    QString message;
    // seconds since 2001
    double timestamp = 0;
};

QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// The built app in a process of its own with a home of its own; its models come from a local
// hub through the catalog override file (the speech model is the tiny Whisper model with
// talkative token embeddings: under the app's own decoding settings the plain tiny model opens
// with a timestamp past the clip and says nothing).
class BuiltApp {
public:
    ~BuiltApp()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    // The spoken clip and the served speech model; an error text when either failed.
    QString prepare()
    {
        QString error;
        clip = SpokenClip::make(work, &error);
        if (!clip) {
            return error;
        }
        const QString modelPath = work.filePath(QStringLiteral("talkative-whisper.en.bin"));
        if (!TinyWhisperModel::makeTalkative(modelPath, &error)) {
            return error;
        }
        QFile modelFile(modelPath);
        if (!modelFile.open(QIODevice::ReadOnly)) {
            return modelFile.errorString();
        }
        serve(QStringLiteral("openai_whisper-tiny.en"), QStringLiteral("/models/talkative-whisper.en.bin"), modelFile.readAll());
        return {};
    }

    // Serves `body` at `path` as the model `modelID` (pinned by size and digest).
    void serve(const QString& modelID, const QString& path, const QByteArray& body, LocalHttpServer::Route route = {},
               QJsonObject entry = {})
    {
        route.body = body;
        hub.setRoute(path, route);
        entry.insert(QStringLiteral("url"), path);
        entry.insert(QStringLiteral("sha256"), QString::fromLatin1(sha256Hex(body)));
        entry.insert(QStringLiteral("byteCount"), double(body.size()));
        catalog.insert(modelID, entry);
    }

    bool start(bool cleanupEnabled)
    {
        const QString catalogPath = work.filePath(QStringLiteral("catalog.json"));
        QFile file(catalogPath);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(QJsonDocument(catalog).toJson());
        file.close();
        {
            UserDefaults defaults(config + QStringLiteral("/VorntSaffel/defaults.json"));
            defaults.set(QStringLiteral("onboardingCompleted"), true);
            defaults.set(QStringLiteral("hasSeenMeetingTranscriptAnnouncement"), true);
            defaults.set(QStringLiteral("speechModel"), QStringLiteral("openai_whisper-tiny.en"));
            defaults.set(QStringLiteral("cleanupEnabled"), cleanupEnabled);
            defaults.set(QStringLiteral("frontmostWindowContextEnabled"), false);
            defaults.set(QStringLiteral("playSounds"), false);
            defaults.set(QStringLiteral("updateFeedURL"), QString());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("VORNTSAFFEL_MODEL_HUB_URL"), hub.baseAddress());
        env.insert(QStringLiteral("VORNTSAFFEL_MODEL_CATALOG_FILE"), catalogPath);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VS_APP_PATH), {});
        return process.waitForStarted(scaledWaitMs());
    }

    // The debug log as its file holds it (the lines of the sensitive channel never reach it).
    QList<AppLogLine> log() const
    {
        QFile file(data + QStringLiteral("/VorntSaffel/debug-log.json"));
        QList<AppLogLine> lines;
        if (!file.open(QIODevice::ReadOnly)) {
            return lines;
        }
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            const QJsonObject entry = value.toObject();
            lines.append({entry.value(QStringLiteral("category")).toString(), entry.value(QStringLiteral("message")).toString(),
                          entry.value(QStringLiteral("timestamp")).toDouble()});
        }
        return lines;
    }
    qsizetype count(const std::function<bool(const AppLogLine&)>& matches) const
    {
        const auto lines = log();
        return std::count_if(lines.begin(), lines.end(), matches);
    }
    bool logged(const QString& message) const
    {
        return count([&](const AppLogLine& line) { return line.message == message; }) > 0;
    }
    QList<AppLogLine> traceLines() const
    {
        QList<AppLogLine> lines;
        for (const auto& line : log()) {
            if (line.category == QLatin1String("Performance") && line.message.startsWith(QLatin1String("session="))) {
                lines << line;
            }
        }
        return lines;
    }
    std::string logText() const
    {
        QStringList all;
        for (const auto& line : log()) {
            all << line.category + QStringLiteral(": ") + line.message;
        }
        return all.join(QLatin1Char('\n')).toStdString();
    }

    // Holds the chord while the clip plays into the default microphone; false when the recording
    // did not start or the clip could not be played.
    bool dictate(XTestKeyboard& keys)
    {
        const auto started = [&] { return count([](const AppLogLine& line) { return line.message == QLatin1String("Recording started."); }); };
        const qsizetype before = started();
        keys.press(XTestKeyboard::superR);
        keys.press(XTestKeyboard::altR);
        const bool recording = spinUntil([&] { return started() > before; });
        bool played = false;
        if (recording) {
            QProcess player;
            player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), clip->wavPath});
            played = player.waitForFinished(30000) && player.exitCode() == 0;
        }
        keys.release(XTestKeyboard::altR);
        keys.release(XTestKeyboard::superR);
        return recording && played;
    }

    // The active application's process, or −1.
    static qint64 activeProcess()
    {
        const auto active = DesktopPlatform::services().windows->activeApplication();
        return active ? active->processID : qint64(-1);
    }

    QTemporaryDir home;
    QTemporaryDir work;
    QString config = home.filePath(QStringLiteral("config"));
    QString data = home.filePath(QStringLiteral("data"));
    LocalHttpServer hub;
    QJsonObject catalog;
    std::optional<SpokenClip> clip;
    QProcess process;
};

}  // namespace

// The built app itself: its speech model served from 127.0.0.1 through the model override,
// checked and loaded; its chord monitor on the X server; the default microphone fed by paplay;
// the paste into another program's text field.
TEST_F(DictationEndToEnd, TheBuiltAppDictatesIntoAnotherProgramsTextField)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    BuiltApp app;
    const QString prepared = app.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    ASSERT_TRUE(app.start(false));

    // the model came from the local hub, was checked and loaded; the chord monitor runs
    ASSERT_TRUE(spinUntil([&] { return app.logged(QStringLiteral("Hotkey monitor is ready.")); }, std::chrono::seconds(90)))
        << "app log: " << app.logText();
    // (the chord monitor may be ready before the model's download has begun: on two cores it was)
    EXPECT_TRUE(spinUntil([&] { return app.hub.requestedPaths().contains(QStringLiteral("/models/talkative-whisper.en.bin")); },
                          std::chrono::seconds(90)))
        << "app log: " << app.logText();

    LinuxDesktopPlatform::install();
    struct Uninstall {
        ~Uninstall() { DesktopPlatform::install({}); }
    } uninstall;
    // the app opens its main window at the end of start-up: let it come up first, so that it
    // does not take the focus from the field later
    spinUntil([&] { return BuiltApp::activeProcess() == app.process.processId(); });

    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(appstatetest::waitUntilFocusedForPaste(target));
    ASSERT_TRUE(app.dictate(keys));

    // the raw transcript was not empty (with cleanup off it is what gets pasted) ...
    ASSERT_TRUE(spinUntil([&] { return !target.lastText().isEmpty()
                                       || app.logged(QStringLiteral("Empty transcription cancelled after a short recording."))
                                       || app.logged(QStringLiteral("No sound detected. Check mic in Settings → Recording.")); },
                          std::chrono::seconds(120)));
    // ... and arrived in the other program's field
    ASSERT_FALSE(target.lastText().isEmpty()) << "nothing was transcribed";
    RecordProperty("pasted", target.lastText().left(80).toStdString());
    // ... and the dictation's trace line was logged
    ASSERT_TRUE(spinUntil([&] { return !app.traceLines().isEmpty(); }, std::chrono::seconds(20)));
    // the built app runs from its build folder: its first launch registers no login item
    EXPECT_FALSE(QFile::exists(app.config + QStringLiteral("/autostart/vorntsaffel.desktop"))) << "a build's executable was registered";
    EXPECT_TRUE(app.logged(QStringLiteral("Failed to register the login item: ") +
                           XdgAutostartLoginItem::buildFolderRefusal(QStringLiteral(VS_APP_PATH))))
        << "app log: " << app.logText();
}

// The built app with cleanup on, its language model served slowly: the hub holds the model's
// body until the test lets it go. Dictations meanwhile paste the raw transcript at once while
// the one download runs; once the model is in, a dictation is cleaned from the prompt
// prefilled while the user spoke.
TEST_F(DictationEndToEnd, TheBuiltAppWithCleanupOnPastesAtOnceWhileTheLanguageModelDownloadsAndCleansOnceItIsIn)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    BuiltApp app;
    const QString prepared = app.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    QFile tinyQwen(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
    ASSERT_TRUE(tinyQwen.open(QIODevice::ReadOnly));
    const QString languageModelPath = QStringLiteral("/models/tiny-qwen2.gguf");
    LocalHttpServer::Route held;
    held.stallAfter = 1024;
    app.serve(rawValue(LocalCleanupModelKind::qwen35_0_8b_q4_k_m), languageModelPath, tinyQwen.readAll(), held,
              QJsonObject{{QStringLiteral("contextSize"), 4096}});
    ASSERT_TRUE(app.start(true));

    ASSERT_TRUE(spinUntil([&] { return app.logged(QStringLiteral("Hotkey monitor is ready.")); }, std::chrono::seconds(90)))
        << "app log: " << app.logText();
    ASSERT_TRUE(spinUntil([&] { return app.hub.stalledConnections() == 1; }, std::chrono::seconds(30))) << "the language model is asked for";

    LinuxDesktopPlatform::install();
    struct Uninstall {
        ~Uninstall() { DesktopPlatform::install({}); }
    } uninstall;
    spinUntil([&] { return BuiltApp::activeProcess() == app.process.processId(); });
    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(appstatetest::waitUntilFocusedForPaste(target));

    // while the model's body is held: the raw transcript, within a second of the transcription
    ASSERT_TRUE(app.dictate(keys));
    ASSERT_TRUE(spinUntil([&] { return !target.lastText().isEmpty(); }, std::chrono::seconds(120))) << "app log: " << app.logText();
    ASSERT_TRUE(spinUntil([&] { return app.traceLines().size() == 1; }, std::chrono::seconds(20)));
    const auto notReady = [](const AppLogLine& line) { return line.message.startsWith(QLatin1String("Cleanup model not ready (downloading(")); };
    const auto lines = app.log();
    const auto fallback = std::find_if(lines.begin(), lines.end(), notReady);
    ASSERT_NE(fallback, lines.end()) << "app log: " << app.logText();
    const AppLogLine firstTrace = app.traceLines().first();
    EXPECT_LT(firstTrace.timestamp - fallback->timestamp, 1.0) << "the paste ended a second or more after the transcription";
    EXPECT_TRUE(firstTrace.message.endsWith(QLatin1String(" prefill=skipped(model not ready)"))) << firstTrace.message.toStdString();
    const QString rawPasted = target.lastText();
    RecordProperty("rawPasted", rawPasted.left(80).toStdString());

    // the model arrives, from the one download
    app.hub.releaseStalled();
    ASSERT_TRUE(spinUntil([&] { return app.count([](const AppLogLine& line) { return line.message.startsWith(QLatin1String("Local cleanup model ready: ")); }) > 0; },
                          std::chrono::seconds(60)))
        << "app log: " << app.logText();

    // the next dictation is cleaned from the prefilled prompt
    ASSERT_TRUE(app.dictate(keys));
    ASSERT_TRUE(spinUntil([&] { return app.traceLines().size() == 2; }, std::chrono::seconds(120))) << "app log: " << app.logText();
    const QString secondTrace = app.traceLines().last().message;
    EXPECT_FALSE(secondTrace.contains(QLatin1String("cleanup=skipped"))) << secondTrace.toStdString();
    EXPECT_TRUE(secondTrace.endsWith(QLatin1String(" prefill=used"))) << secondTrace.toStdString();
    EXPECT_TRUE(spinUntil([&] { return target.lastText().size() > rawPasted.size(); }))
        << "the cleaned text (or, for an unusable reply, the raw text) lands in the field";
    RecordProperty("pasted", target.lastText().left(160).toStdString());
    EXPECT_EQ(app.hub.requestedPaths().count(languageModelPath), 1) << "one download";
}
