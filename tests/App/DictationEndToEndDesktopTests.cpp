// The dictation road on the real stack of the headless session: a sentence spoken by espeak-ng
// into the pipe microphone, the real recorder, whisper.cpp with the tiny model.
#include "App/AppStartup.h"
#include "App/AppState.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/TextCleanupManager.h"
#include "Input/FocusedElementLocator.h"
#include "Platform/Linux/AtSpiFocusedElementReader.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Platform/Linux/SecretServiceStore.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "Platform/Linux/XdgAutostartLoginItem.h"
#include "Platform/WindowListService.h"
#include "Transcription/SpeechTranscriber.h"

#include "AppStateTestRig.h"
#include "DesktopPasteTarget.h"
#include "InstalledDesktop.h"
#include "Support/AppIdentity.h"
#include "Support/UserDefaults.h"
#include "support/LocalHttpServer.h"
#include "support/PasteTargetProcess.h"

#include "support/EventLoop.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/FakePortalBackend.h"
#include "support/HeadlessWayland.h"
#include "support/XTestKeyboard.h"

#include "Platform/Linux/SwayWindowList.h"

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

template <class T> std::optional<T> await(QFuture<T> future, std::chrono::seconds bound)
{
    if (!spinUntil([&] { return future.isFinished(); }, bound)) {
        return std::nullopt;
    }
    return future.result();
}

} // namespace

// The whole app on the real stack shares one suite with the fixture's own check.
namespace appstatetest {
class DictationEndToEnd : public AppStateRig { };
} // namespace appstatetest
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
    deps.hotkeyMonitor = nullptr; // the real monitor with the default chords
    deps.modelManager = TinyWhisperModel::manager(speechModels);
    deps.textCleanupManager = std::make_shared<TextCleanupManager>(standard, LocalCleanupModelKind::qwen35_0_8b_q4_k_m,
        QHash<LocalCleanupModelKind, bool> {}, TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {},
        TextCleanupManager::Environment { .modelsDirectory = cleanupModels.modelsDirectory(),
            .hub = cleanupModels.hub(),
            .engine = LlamaLanguageModel::engine(),
            .probeTimeLimit = std::chrono::seconds(20),
            .promptStateDirectory = QString() });
    deps.audioRecorder
        = std::make_shared<AudioRecorder>([] { return std::make_unique<PulseAudioMicrophoneCapture>(); });
    deps.textPaster = nullptr; // the real paster over the installed clipboard and keys
    deps.selectedInputDeviceIDProvider = [pipemic] { return pipemic; };
    auto& app = build(std::move(deps));
    app.settings().setSpeechModel(TinyWhisperModel::modelName());
    app.settings().setFrontmostWindowContextEnabled(false);
    app.settings().setCleanupEnabled(true);
    app.debugLogStore().beginLiveViewing(); // the user's words are logged only while someone looks

    auto started = app.startup().initialize(true);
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
    ASSERT_TRUE(
        spinUntil([&] { return app.audioRecorder().sampleCount() >= clip->samples.size(); }, std::chrono::seconds(30)));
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
    ASSERT_TRUE(spinUntil(
        [&] { return loggedText(QStringLiteral("Raw transcription:\n")).has_value(); }, std::chrono::seconds(120)))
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
    EXPECT_TRUE(cleaned.simplified().contains(target.lastText().simplified())
        || target.lastText().simplified().contains(cleaned.simplified()))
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

} // namespace appstatetest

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
        serve(QStringLiteral("openai_whisper-tiny.en"), QStringLiteral("/models/talkative-whisper.en.bin"),
            modelFile.readAll());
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
            for (auto it = moreDefaults.cbegin(); it != moreDefaults.cend(); ++it) {
                defaults.set(it.key(), it.value());
            }
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("VORNTSAFFEL_MODEL_HUB_URL"), hub.baseAddress());
        env.insert(QStringLiteral("VORNTSAFFEL_MODEL_CATALOG_FILE"), catalogPath);
        for (const QString& name : unsetEnvironment) {
            env.remove(name);
        }
        for (auto it = moreEnvironment.begin(); it != moreEnvironment.end(); ++it) {
            env.insert(it.key(), it.value());
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VS_APP_PATH), {});
        return process.waitForStarted(scaledWaitMs());
    }

    // Prepares, starts without cleanup and waits until the chord monitor runs.
    ::testing::AssertionResult startUntilChordsReady()
    {
        if (const QString prepared = prepare(); !prepared.isEmpty()) {
            return ::testing::AssertionFailure() << prepared.toStdString();
        }
        if (!start(false)) {
            return ::testing::AssertionFailure() << "the app did not start";
        }
        if (!spinUntil([&] { return logged(QStringLiteral("Hotkey monitor is ready.")); }, std::chrono::seconds(90))) {
            return ::testing::AssertionFailure() << "app log: " << logText();
        }
        return ::testing::AssertionSuccess();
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
            lines.append(
                { entry.value(QStringLiteral("category")).toString(), entry.value(QStringLiteral("message")).toString(),
                    entry.value(QStringLiteral("timestamp")).toDouble() });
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
        const auto started = [&] {
            return count([](const AppLogLine& line) { return line.message == QLatin1String("Recording started."); });
        };
        const qsizetype before = started();
        keys.press(XTestKeyboard::superR);
        keys.press(XTestKeyboard::altR);
        const bool recording = spinUntil([&] { return started() > before; });
        bool played = false;
        if (recording) {
            QProcess player;
            player.start(QStringLiteral("paplay"), { QStringLiteral("-d"), QStringLiteral("micfeed"), clip->wavPath });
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

    // The session's variables the app does not see, and the ones set for it (a Wayland session's).
    QStringList unsetEnvironment;
    QMap<QString, QString> moreEnvironment;
    // Preferences beyond the ones every start sets.
    QVariantMap moreDefaults;
    QTemporaryDir home;
    QTemporaryDir work;
    QString config = home.filePath(QStringLiteral("config"));
    QString data = home.filePath(QStringLiteral("data"));
    LocalHttpServer hub;
    QJsonObject catalog;
    std::optional<SpokenClip> clip;
    QProcess process;
};

} // namespace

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
    ASSERT_TRUE(
        spinUntil([&] { return app.logged(QStringLiteral("Hotkey monitor is ready.")); }, std::chrono::seconds(90)))
        << "app log: " << app.logText();
    // (the chord monitor may be ready before the model's download has begun: on two cores it was)
    EXPECT_TRUE(
        spinUntil([&] { return app.hub.requestedPaths().contains(QStringLiteral("/models/talkative-whisper.en.bin")); },
            std::chrono::seconds(90)))
        << "app log: " << app.logText();

    const InstalledDesktopPlatform desktopServices;
    // the app opens its main window at the end of start-up: let it come up first, so that it
    // does not take the focus from the field later
    spinUntil([&] { return BuiltApp::activeProcess() == app.process.processId(); });

    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(appstatetest::waitUntilFocusedForPaste(target));
    ASSERT_TRUE(app.dictate(keys));

    // the raw transcript was not empty (with cleanup off it is what gets pasted) ...
    ASSERT_TRUE(spinUntil(
        [&] {
            return !target.lastText().isEmpty()
                || app.logged(QStringLiteral("Empty transcription cancelled after a short recording."))
                || app.logged(QStringLiteral("No sound detected. Check mic in Settings → Recording."));
        },
        std::chrono::seconds(120)));
    // ... and arrived in the other program's field
    ASSERT_FALSE(target.lastText().isEmpty()) << "nothing was transcribed";
    RecordProperty("pasted", target.lastText().left(80).toStdString());
    // ... and the dictation's trace line was logged
    ASSERT_TRUE(spinUntil([&] { return !app.traceLines().isEmpty(); }, std::chrono::seconds(20)));
    // the built app runs from its build folder: its first launch registers no login item
    EXPECT_FALSE(QFile::exists(app.config + QStringLiteral("/autostart/vorntsaffel.desktop")))
        << "a build's executable was registered";
    EXPECT_TRUE(app.logged(QStringLiteral("Failed to register the login item: ")
        + XdgAutostartLoginItem::buildFolderRefusal(QStringLiteral(VS_APP_PATH))))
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
    // a slow hub, not a dead one: the app's transfer timeout must not end the download while
    // a busy machine takes its time over the dictations below
    held.trickleEveryMs = 5000;
    app.serve(rawValue(LocalCleanupModelKind::qwen35_0_8b_q4_k_m), languageModelPath, tinyQwen.readAll(), held,
        QJsonObject { { QStringLiteral("contextSize"), 4096 } });
    ASSERT_TRUE(app.start(true));

    ASSERT_TRUE(
        spinUntil([&] { return app.logged(QStringLiteral("Hotkey monitor is ready.")); }, std::chrono::seconds(90)))
        << "app log: " << app.logText();
    ASSERT_TRUE(spinUntil([&] { return app.hub.stalledConnections() == 1; }, std::chrono::seconds(30)))
        << "the language model is asked for";

    const InstalledDesktopPlatform desktopServices;
    spinUntil([&] { return BuiltApp::activeProcess() == app.process.processId(); });
    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(appstatetest::waitUntilFocusedForPaste(target));

    // while the model's body is held: the raw transcript, within a second of the transcription
    ASSERT_TRUE(app.dictate(keys));
    ASSERT_TRUE(spinUntil([&] { return !target.lastText().isEmpty(); }, std::chrono::seconds(120)))
        << "app log: " << app.logText();
    ASSERT_TRUE(spinUntil([&] { return app.traceLines().size() == 1; }, std::chrono::seconds(20)));
    const auto notReady = [](const AppLogLine& line) {
        return line.message.startsWith(QLatin1String("Cleanup model not ready (downloading("));
    };
    const auto lines = app.log();
    const auto fallback = std::find_if(lines.begin(), lines.end(), notReady);
    ASSERT_NE(fallback, lines.end()) << "app log: " << app.logText();
    const AppLogLine firstTrace = app.traceLines().first();
    EXPECT_LT(firstTrace.timestamp - fallback->timestamp, 1.0)
        << "the paste ended a second or more after the transcription";
    EXPECT_TRUE(firstTrace.message.endsWith(QLatin1String(" prefill=skipped(model not ready)")))
        << firstTrace.message.toStdString();
    const QString rawPasted = target.lastText();
    RecordProperty("rawPasted", rawPasted.left(80).toStdString());

    // the model arrives, from the one download
    app.hub.releaseStalled();
    ASSERT_TRUE(spinUntil(
        [&] {
            return app.count([](const AppLogLine& line) {
                return line.message.startsWith(QLatin1String("Local cleanup model ready: "));
            }) > 0;
        },
        std::chrono::seconds(60)))
        << "app log: " << app.logText();

    // the next dictation is cleaned from the prefilled prompt
    ASSERT_TRUE(app.dictate(keys));
    ASSERT_TRUE(spinUntil([&] { return app.traceLines().size() == 2; }, std::chrono::seconds(120)))
        << "app log: " << app.logText();
    const QString secondTrace = app.traceLines().last().message;
    EXPECT_FALSE(secondTrace.contains(QLatin1String("cleanup=skipped"))) << secondTrace.toStdString();
    EXPECT_TRUE(secondTrace.endsWith(QLatin1String(" prefill=used"))) << secondTrace.toStdString();
    EXPECT_TRUE(spinUntil([&] { return target.lastText().size() > rawPasted.size(); }))
        << "the cleaned text (or, for an unusable reply, the raw text) lands in the field";
    RecordProperty("pasted", target.lastText().left(160).toStdString());
    EXPECT_EQ(app.hub.requestedPaths().count(languageModelPath), 1) << "one download";
}

namespace {

// Seconds between the app's log line `from` and the first line after it that `to` matches.
std::optional<double> secondsBetween(
    const QList<AppLogLine>& lines, const QString& from, const std::function<bool(const AppLogLine&)>& to)
{
    const auto start
        = std::find_if(lines.begin(), lines.end(), [&](const AppLogLine& line) { return line.message == from; });
    if (start == lines.end()) {
        return std::nullopt;
    }
    const auto end = std::find_if(start, lines.end(), to);
    if (end == lines.end()) {
        return std::nullopt;
    }
    return end->timestamp - start->timestamp;
}

bool isTraceLine(const AppLogLine& line)
{
    return line.category == QLatin1String("Performance") && line.message.startsWith(QLatin1String("session="));
}

} // namespace

// The running app's control on the session bus, through the built executable: a second start
// hands over to the first, and the command line drives a dictation.
namespace {

class AppRemoteControl : public ::testing::Test { };

struct CommandRun {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;
};

// Runs the built executable with `arguments` in `environment` (the running app's, when given)
// and waits for it to end.
CommandRun runBuiltApp(const QStringList& arguments, std::optional<QProcessEnvironment> environment = std::nullopt,
    std::chrono::seconds bound = std::chrono::seconds(60))
{
    QProcess process;
    if (environment) {
        process.setProcessEnvironment(*environment);
    }
    process.start(QStringLiteral(VS_APP_PATH), arguments);
    CommandRun run;
    if (!process.waitForStarted(scaledWaitMs())) {
        return run;
    }
    run.finished = spinUntil([&] { return process.state() == QProcess::NotRunning; }, bound);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return run;
}

} // namespace

// A second start while the app runs shows the first one's window and ends at once, before it
// takes any chord (its chord monitor never starts).
TEST_F(AppRemoteControl, ASecondStartShowsTheRunningAppsWindowAndEnds)
{
    BuiltApp app;
    ASSERT_TRUE(app.startUntilChordsReady());

    const InstalledDesktopPlatform desktopServices;
    ASSERT_TRUE(
        spinUntil([&] { return BuiltApp::activeProcess() == app.process.processId(); }, std::chrono::seconds(30)))
        << "the main window came";
    // another program's window in front of it
    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(spinUntil([&] { return BuiltApp::activeProcess() == target.pid(); }));

    const CommandRun second = runBuiltApp({}, app.process.processEnvironment());
    ASSERT_TRUE(second.finished) << "the second start kept running";
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QStringLiteral("Vornt Saffel is already running: its window is shown."))
        << second.err.toStdString();
    // the first one's window came forward, and the first one runs on alone
    EXPECT_TRUE(
        spinUntil([&] { return BuiltApp::activeProcess() == app.process.processId(); }, std::chrono::seconds(20)));
    EXPECT_EQ(app.process.state(), QProcess::Running);
    EXPECT_EQ(
        app.count([](const AppLogLine& line) { return line.message == QLatin1String("Hotkey monitor is ready."); }), 1)
        << "app log: " << app.logText();
}

// The command line reaches no app when none runs, and refuses a wrong value.
TEST_F(AppRemoteControl, TheCommandLineSaysWhenNoAppRunsAndRefusesAWrongValue)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        QString error;
    };
    const Case cases[] = {
        { { QStringLiteral("--dictation"), QStringLiteral("start") }, 1,
            QStringLiteral("Vornt Saffel is not running. Start it first; this command controls the running app.") },
        { { QStringLiteral("--chat=toggle") }, 1,
            QStringLiteral("Vornt Saffel is not running. Start it first; this command controls the running app.") },
        { { QStringLiteral("--dictation"), QStringLiteral("sideways") }, 64,
            QStringLiteral("vorntsaffel: --dictation takes start, stop or toggle.") },
        { { QStringLiteral("--dictation") }, 64,
            QStringLiteral("vorntsaffel: --dictation takes start, stop or toggle.") },
        { { QStringLiteral("--chat"), QStringLiteral("start") }, 64,
            QStringLiteral("vorntsaffel: --chat takes toggle.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandRun run = runBuiltApp(c.arguments, std::nullopt, std::chrono::seconds(30));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // (Qt may add warnings of its own)
        EXPECT_TRUE(run.err.split(QLatin1Char('\n')).contains(c.error)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

// Push-to-talk through the command line, as a desktop's key binding runs it: start on the press,
// stop on the release; the text arrives in another program's field.
TEST_F(AppRemoteControl, TheCommandLineStartsAndStopsADictationInTheRunningApp)
{
    BuiltApp app;
    ASSERT_TRUE(app.startUntilChordsReady());

    const InstalledDesktopPlatform desktopServices;
    spinUntil([&] { return BuiltApp::activeProcess() == app.process.processId(); });
    PasteTargetProcess target;
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(appstatetest::waitUntilFocusedForPaste(target));

    const auto environment = app.process.processEnvironment();
    const CommandRun press = runBuiltApp({ QStringLiteral("--dictation"), QStringLiteral("start") }, environment);
    ASSERT_TRUE(press.finished);
    EXPECT_EQ(press.exitCode, 0) << press.err.toStdString();
    EXPECT_EQ(press.out, QStringLiteral("Dictation started.")) << "app log: " << app.logText();
    ASSERT_TRUE(spinUntil([&] { return app.logged(QStringLiteral("Recording started.")); }))
        << "app log: " << app.logText();
    QProcess player;
    player.start(QStringLiteral("paplay"), { QStringLiteral("-d"), QStringLiteral("micfeed"), app.clip->wavPath });
    ASSERT_TRUE(player.waitForFinished(30000) && player.exitCode() == 0);
    const CommandRun release = runBuiltApp({ QStringLiteral("--dictation"), QStringLiteral("stop") }, environment);
    ASSERT_TRUE(release.finished);
    EXPECT_EQ(release.exitCode, 0) << release.err.toStdString();
    EXPECT_EQ(release.out, QStringLiteral("Dictation stopped; the text is pasted once it is transcribed."));

    ASSERT_TRUE(spinUntil([&] { return !target.lastText().isEmpty(); }, std::chrono::seconds(120)))
        << "app log: " << app.logText();
    RecordProperty("pasted", target.lastText().left(80).toStdString());
    if (spinUntil([&] { return !app.traceLines().isEmpty(); }, std::chrono::seconds(20))) {
        const auto releaseToPaste
            = secondsBetween(app.log(), QStringLiteral("Recording stopped. Starting transcription."), isTraceLine);
        RecordProperty(
            "releaseToPasteMs", releaseToPaste ? std::to_string(qRound(*releaseToPaste * 1000.0)) : std::string("?"));
        RecordProperty("trace", app.traceLines().constFirst().message.toStdString());
    }
    // a second release finds nothing recording, and says so
    const CommandRun again = runBuiltApp({ QStringLiteral("--dictation"), QStringLiteral("stop") }, environment);
    EXPECT_EQ(again.out, QStringLiteral("No dictation was recording."));
}

// The whole road in a Wayland session, on the headless sway: the built app on Qt's Wayland
// platform; the chord bound in the compositor to the command line (press starts, release stops:
// sway's `bindsym --release`) and pressed through the virtual-keyboard protocol (wtype); the
// speech into the microphone; the text pasted into a native Wayland terminal (foot, with its own
// paste keystroke Ctrl+Shift+V) by the app's own virtual keyboard, through the data-control
// clipboard, which holds what it held before once the paste is done.
TEST_F(DictationEndToEnd, TheBuiltAppOnSwayDictatesThroughABoundChordIntoANativeWaylandField)
{
    ASSERT_TRUE(HeadlessWayland::isAvailable()) << "the headless session runs no sway (scripts/headless-session)";
    BuiltApp app;
    app.unsetEnvironment = { QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM") };
    app.moreEnvironment = { { QStringLiteral("WAYLAND_DISPLAY"), HeadlessWayland::display() },
        { QStringLiteral("SWAYSOCK"), HeadlessWayland::swaySocket() },
        { QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland") } };
    ASSERT_TRUE(app.startUntilChordsReady());

    // the chord, as a user binds it in sway's configuration
    const QString run = HeadlessWayland::runInSession();
    const QString executable = QStringLiteral(VS_APP_PATH);
    struct Unbind {
        ~Unbind()
        {
            HeadlessWayland::swaymsg(
                { QStringLiteral("unbindsym"), QStringLiteral("--no-repeat"), QStringLiteral("Mod4+F9") });
            HeadlessWayland::swaymsg(
                { QStringLiteral("unbindsym"), QStringLiteral("--release"), QStringLiteral("Mod4+F9") });
        }
    } unbind;
    ASSERT_TRUE(
        HeadlessWayland::swaymsg({ QStringLiteral("bindsym"), QStringLiteral("--no-repeat"), QStringLiteral("Mod4+F9"),
            QStringLiteral("exec"), run, executable, QStringLiteral("--dictation"), QStringLiteral("start") }));
    ASSERT_TRUE(
        HeadlessWayland::swaymsg({ QStringLiteral("bindsym"), QStringLiteral("--release"), QStringLiteral("Mod4+F9"),
            QStringLiteral("exec"), run, executable, QStringLiteral("--dictation"), QStringLiteral("stop") }));

    // what the clipboard holds before
    const QString kept = QStringLiteral("kept on the clipboard");
    ASSERT_TRUE(HeadlessWayland::run(QStringLiteral("wl-copy"), { kept }));

    // the app opens its main window at the end of start-up, and sway gives a new window the
    // focus: let it come up first, so that it does not take the focus from the terminal later
    SwayWindowList windows(HeadlessWayland::swaySocket());
    spinUntil(
        [&] {
            const auto active = windows.activeApplication();
            return active && active->processID == app.process.processId();
        },
        std::chrono::seconds(60));
    const auto inFront = [&] {
        const auto active = windows.activeApplication();
        return active ? active->bundleIdentifier.toStdString() + " " + std::to_string(active->processID)
                      : std::string("nothing");
    };

    // a native Wayland terminal in front, its shell reading a line into a file
    QTemporaryDir lineFolder;
    const QString lineFile = lineFolder.filePath(QStringLiteral("line.txt"));
    QProcess field;
    field.setProcessEnvironment(HeadlessWayland::clientEnvironment());
    field.start(QStringLiteral("foot"),
        { QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("IFS= read -r line; printf '%s' \"$line\" > \"$1\""), QStringLiteral("sh"), lineFile });
    ASSERT_TRUE(field.waitForStarted(scaledWaitMs()));
    struct EndField {
        QProcess& process;
        ~EndField()
        {
            process.kill();
            process.waitForFinished(5000);
        }
    } endField { field };
    // in front and staying there for a second (a window of the app that still comes takes the
    // focus as a new window does; the user would click the terminal again, the test asks sway)
    const auto footInFront = [&] {
        const auto active = windows.activeApplication();
        return active && active->processID == field.processId() && active->bundleIdentifier == QLatin1String("foot");
    };
    bool settled = false;
    for (int attempt = 0; attempt < 10 && !settled; ++attempt) {
        if (spinUntil(footInFront, std::chrono::seconds(10))) {
            settled = !spinUntil([&] { return !footInFront(); }, std::chrono::seconds(1));
        }
        if (!settled) {
            HeadlessWayland::swaymsg({ QStringLiteral("[pid=%1]").arg(field.processId()), QStringLiteral("focus") });
        }
    }
    ASSERT_TRUE(settled) << "foot is not in front: " << inFront();

    // hold the chord while speaking: the press starts, the release stops
    const double clipSeconds = double(app.clip->samples.size()) / 16000.0;
    const int holdMs = int(clipSeconds * 1000.0) + 6000;
    QProcess chord;
    chord.setProcessEnvironment(HeadlessWayland::clientEnvironment());
    chord.start(QStringLiteral("wtype"),
        { QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-P"), QStringLiteral("F9"),
            QStringLiteral("-s"), QString::number(holdMs), QStringLiteral("-p"), QStringLiteral("F9"),
            QStringLiteral("-m"), QStringLiteral("logo") });
    ASSERT_TRUE(chord.waitForStarted(scaledWaitMs()));
    ASSERT_TRUE(spinUntil([&] { return app.logged(QStringLiteral("Recording started.")); }, std::chrono::seconds(5)))
        << "the bound press started no recording; app log: " << app.logText();
    QProcess player;
    player.start(QStringLiteral("paplay"), { QStringLiteral("-d"), QStringLiteral("micfeed"), app.clip->wavPath });
    ASSERT_TRUE(player.waitForFinished(30000) && player.exitCode() == 0);
    ASSERT_TRUE(spinUntil([&] { return chord.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    ASSERT_TRUE(spinUntil([&] { return app.logged(QStringLiteral("Recording stopped. Starting transcription.")); },
        std::chrono::seconds(10)))
        << "the bound release stopped nothing; app log: " << app.logText();

    // the paste ended ...
    ASSERT_TRUE(spinUntil([&] { return !app.traceLines().isEmpty(); }, std::chrono::seconds(120)))
        << "app log: " << app.logText();
    const auto releaseToPaste
        = secondsBetween(app.log(), QStringLiteral("Recording stopped. Starting transcription."), isTraceLine);
    ASSERT_TRUE(releaseToPaste.has_value());
    RecordProperty("releaseToPasteMs", std::to_string(qRound(*releaseToPaste * 1000.0)));
    RecordProperty("trace", app.traceLines().constFirst().message.toStdString());
    // ... the clipboard holds again what it held ...
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto now = HeadlessWayland::run(QStringLiteral("wl-paste"), { QStringLiteral("-n") }, 5000);
            return now && QString::fromUtf8(*now) == kept;
        },
        std::chrono::seconds(20)))
        << "the clipboard was not restored; in front: " << inFront();
    // ... and the text is on the terminal's line: Return hands it to the shell
    ASSERT_TRUE(HeadlessWayland::run(QStringLiteral("wtype"), { QStringLiteral("-k"), QStringLiteral("Return") }));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(lineFile); }, std::chrono::seconds(20)))
        << "the shell read no line; in front: " << inFront() << "; app log: " << app.logText();
    QFile line(lineFile);
    ASSERT_TRUE(spinUntil([&] { return field.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    ASSERT_TRUE(line.open(QIODevice::ReadOnly));
    const QString entered = QString::fromUtf8(line.readAll()).trimmed();
    EXPECT_FALSE(entered.isEmpty()) << "nothing arrived in the field; app log: " << app.logText();
    EXPECT_NE(entered, kept) << "the clipboard's old text was pasted";
    RecordProperty("pasted", entered.left(80).toStdString());
}

// The voice chat in a Wayland session, on the headless sway: `vorntsaffel --chat toggle` as a
// desktop's key binding runs it starts the chat's recording, whose screen context is the window
// in front (zenity, running natively on Wayland), named by the compositor and its text read
// through AT-SPI (no picture of it is taken there); the second toggle ends the recording, the
// review opens in the chat's window, Return sends the request with that text to Zo (served from
// 127.0.0.1) and its answer arrives.
TEST_F(AppRemoteControl, OnSwayTheChatCommandRecordsWithTheTextOfTheWindowInFrontAndZoAnswers)
{
    ASSERT_TRUE(HeadlessWayland::isAvailable()) << "the headless session runs no sway (scripts/headless-session)";
    SecretServiceStore keyring;
    const QString service = AppIdentity::bundleIdentifier();
    const QString account = QStringLiteral("saffelChatApiKey");
    keyring.remove(service, account, false);
    ASSERT_EQ(keyring.add(service, account, QByteArrayLiteral("zo-test-key"), false), SecretStore::Status::success);
    const auto forgetKey = qScopeGuard([&] { keyring.remove(service, account, false); });

    LocalHttpServer zo;
    zo.setRoute(QStringLiteral("/zo/ask"),
        LocalHttpServer::Route::reply(200, QByteArrayLiteral("{\"output\": \"Paid on Thursday.\"}")));
    BuiltApp app;
    app.unsetEnvironment = { QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM") };
    app.moreEnvironment = { { QStringLiteral("WAYLAND_DISPLAY"), HeadlessWayland::display() },
        { QStringLiteral("SWAYSOCK"), HeadlessWayland::swaySocket() },
        { QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland") } };
    app.moreDefaults
        = { { QStringLiteral("saffelChatEnabled"), true }, { QStringLiteral("saffelChatIncludeScreenContext"), true },
              { QStringLiteral("saffelChatHost"), zo.baseAddress() } };
    ASSERT_TRUE(app.startUntilChordsReady());

    // the app's main window comes first (sway gives a new window the focus), then the dialog
    SwayWindowList windows(HeadlessWayland::swaySocket());
    const auto inFront = [&](qint64 pid) {
        const auto active = windows.activeApplication();
        return active && active->processID == pid;
    };
    spinUntil([&] { return inFront(app.process.processId()); }, std::chrono::seconds(60));
    QTemporaryDir folder;
    const QString notes = folder.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Quarterly invoice for Ørsted, due on Friday\n");
    }
    HeadlessWayland::Client dialog(QStringLiteral("zenity"),
        { QStringLiteral("--text-info"), QStringLiteral("--title"), QStringLiteral("Invoice notes"),
            QStringLiteral("--filename"), notes });
    bool settled = false;
    for (int attempt = 0; attempt < 10 && !settled; ++attempt) {
        if (spinUntil([&] { return inFront(dialog.pid()); }, std::chrono::seconds(10))) {
            settled = !spinUntil([&] { return !inFront(dialog.pid()); }, std::chrono::seconds(1));
        }
        if (!settled) {
            HeadlessWayland::swaymsg({ QStringLiteral("[pid=%1]").arg(dialog.pid()), QStringLiteral("focus") });
        }
    }
    ASSERT_TRUE(settled) << "zenity is not in front";
    // in front before its window is on the accessibility bus: under load GTK registers it later,
    // and zenity fills its text view from the file after the window is shown
    AtSpiFocusedElementReader accessibility;
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto text = accessibility.windowText(dialog.pid());
            return text && text->contains(QStringLiteral("Quarterly invoice for Ørsted"));
        },
        std::chrono::seconds(60)))
        << "zenity's window and its text never came on the accessibility bus";

    const auto environment = app.process.processEnvironment();
    const CommandRun start = runBuiltApp({ QStringLiteral("--chat"), QStringLiteral("toggle") }, environment);
    ASSERT_TRUE(start.finished);
    EXPECT_EQ(start.out, QStringLiteral("Chat recording started.")) << start.err.toStdString();
    ASSERT_TRUE(spinUntil([&] { return app.logged(QStringLiteral("Zazovor Orevuzo recording started.")); }))
        << "app log: " << app.logText();
    // the window in front was captured, by its text
    EXPECT_TRUE(spinUntil(
        [&] { return app.logged(QStringLiteral("Zazovor orevuzo captured: zenity")); }, std::chrono::seconds(30)))
        << "app log: " << app.logText();
    EXPECT_TRUE(app.logged(QStringLiteral("Frontmost-window text read through the accessibility interface.")))
        << "app log: " << app.logText();

    QProcess player;
    player.start(QStringLiteral("paplay"), { QStringLiteral("-d"), QStringLiteral("micfeed"), app.clip->wavPath });
    ASSERT_TRUE(player.waitForFinished(30000) && player.exitCode() == 0);
    const CommandRun stop = runBuiltApp({ QStringLiteral("--chat"), QStringLiteral("toggle") }, environment);
    ASSERT_TRUE(stop.finished);
    EXPECT_EQ(stop.out, QStringLiteral("Chat recording stopped.")) << stop.err.toStdString();
    EXPECT_TRUE(spinUntil([&] { return app.logged(QStringLiteral("Zazovor Orevuzo recording stopped.")); }))
        << "app log: " << app.logText();

    // the review in the chat's window, which has the keyboard (as a user would click it, the test
    // asks sway); Return sends
    const auto chatInFront = [&] {
        const auto active = windows.activeApplication();
        return active && active->processID == app.process.processId()
            && active->windowTitle == QLatin1String("Zazovor Orevuzo");
    };
    for (int attempt = 0; attempt < 10 && !chatInFront(); ++attempt) {
        if (!spinUntil(chatInFront, std::chrono::seconds(3))) {
            HeadlessWayland::swaymsg({ QStringLiteral("[title=\"^Zazovor Orevuzo$\"]"), QStringLiteral("focus") });
        }
    }
    ASSERT_TRUE(chatInFront()) << "the chat's window is not in front";
    // Return sends once the review holds the transcript, which at load takes a while: press it
    // until the request goes out
    const auto asked = [&] { return !zo.requests().isEmpty(); };
    QElapsedTimer pressing;
    pressing.start();
    while (!asked() && pressing.elapsed() < scaledWaitMs(std::chrono::seconds(90))) {
        ASSERT_TRUE(HeadlessWayland::run(QStringLiteral("wtype"), { QStringLiteral("-k"), QStringLiteral("Return") }));
        spinUntil(asked, std::chrono::seconds(1));
    }
    ASSERT_TRUE(asked()) << "nothing was sent to Zo; app log: " << app.logText();
    const QString sent = QString::fromUtf8(zo.requests().first().body);
    EXPECT_TRUE(sent.contains(QStringLiteral("Quarterly invoice for Ørsted, due on Friday")))
        << "the window's text is the screen context: " << sent.toStdString();
    EXPECT_EQ(zo.requests().first().header("Authorization"), QByteArrayLiteral("Bearer zo-test-key"));
    EXPECT_TRUE(spinUntil(
        [&] { return app.logged(QStringLiteral("Zazovor Orevuzo: response complete.")); }, std::chrono::seconds(30)))
        << "app log: " << app.logText();
}

// The built app in a Wayland session whose desktop has the shortcuts portal: the real portal
// frontend on the app's session bus, a fake desktop behind it. The app binds its chords there at
// start, and the desktop's press and release of the hold-to-record shortcut start and stop the
// recording.
TEST_F(DictationEndToEnd, TheBuiltAppOnWaylandRecordsWhileTheDesktopsShortcutIsHeld)
{
    ASSERT_TRUE(HeadlessWayland::isAvailable()) << "the headless session runs no sway (scripts/headless-session)";
    PortalDesktop desktop;
    ASSERT_TRUE(desktop.ready);
    BuiltApp app;
    app.unsetEnvironment = { QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM") };
    app.moreEnvironment = { { QStringLiteral("WAYLAND_DISPLAY"), HeadlessWayland::display() },
        { QStringLiteral("SWAYSOCK"), HeadlessWayland::swaySocket() },
        { QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland") },
        { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(desktop.bus.address) } };
    ASSERT_TRUE(app.startUntilChordsReady());
    ASSERT_TRUE(spinUntil([&] { return !desktop.backend->boundShortcuts.isEmpty(); }, std::chrono::seconds(30)))
        << "the app bound no shortcuts at the desktop; app log: " << app.logText();

    const auto lines = [&](const char* message) {
        return app.count([&](const AppLogLine& line) { return line.message == QLatin1String(message); });
    };
    desktop.backend->activate(QStringLiteral("pushToTalk"));
    ASSERT_TRUE(spinUntil([&] { return lines("Recording started.") == 1; }, std::chrono::seconds(30)))
        << "the press started no recording; app log: " << app.logText();
    runEventsFor(std::chrono::milliseconds(500));
    EXPECT_EQ(lines("Recording stopped. Starting transcription."), 0) << "held: the recording goes on";
    desktop.backend->deactivate(QStringLiteral("pushToTalk"));
    EXPECT_TRUE(
        spinUntil([&] { return lines("Recording stopped. Starting transcription.") == 1; }, std::chrono::seconds(30)))
        << "the release stopped nothing; app log: " << app.logText();
}
