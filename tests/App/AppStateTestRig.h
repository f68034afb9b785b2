#pragma once
// An application object built only from fakes: a throw-away home (HOME and the XDG folders), an
// in-memory standard user defaults, a fake secret store, a scripted speech-model manager, a
// local-model service on a fake engine, a fake microphone and clipboard, a fake chord monitor
// and headless windows. Nothing touches the real microphone, display or network.
#include "App/AppRelauncher.h"
#include "App/AppState.h"
#include "App/HeadlessAppWindows.h"
#include "Audio/AudioRecorder.h"
#include "Cleanup/CleanupTestSupport.h"
#include "Cleanup/CorrectionStore.h"
#include "Cleanup/TextCleanupManager.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Debug/DebugLogStore.h"
#include "Input/ChordBindingStore.h"
#include "Input/HotkeyMonitoring.h"
#include "Input/TextPaster.h"
#include "Platform/KeychainHelper.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "support/EventLoop.h"
#include "support/FakeGlobalClickMonitor.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakeMicrophoneCapture.h"
#include "support/FakePasteboard.h"
#include "support/FakeSecretStore.h"
#include "support/FakeWindowList.h"
#include "support/PasteProbes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace appstatetest {

// Records what the application object asks of the chord monitor.
class FakeHotkeyMonitor : public HotkeyMonitoring {
public:
    bool start() override
    {
        // Counted even when startResult makes the start fail.
        ++starts;
        return startResult;
    }
    void stop() override { ++stops; }
    // Keeps every set of bindings in order, so a test can check the number of updates as well as
    // the last one.
    void updateBindings(const ChordBindings& bindings) override { bindingUpdates.push_back(bindings); }
    void setSuspended(bool suspended) override { suspensions.push_back(suspended); }
    std::vector<ChordAction> actionsWithRefusedKeyGrab() const override { return refusedKeyGrabs; }

    // Set to false before the start to play a monitor that cannot run.
    bool startResult = true;
    // what actionsWithRefusedKeyGrab() answers
    std::vector<ChordAction> refusedKeyGrabs;
    int starts = 0;
    int stops = 0;
    std::vector<ChordBindings> bindingUpdates;
    std::vector<bool> suspensions;
};

// A load the manager has asked for and that is still open; it ends when done is called.
struct LoadCall {
    QString name;
    ModelManager::LoadDone done;
};

// The constructor has done its redirecting before a derived constructor runs, so a derived fixture
// may already call build() in its own.
class AppStateRig : public ::testing::Test {
protected:
    AppStateRig()
    {
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR" }) {
            saved.emplace_back(name, qgetenv(name));
        }
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
        qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toUtf8());
        // Fetched before the replacement, since the destructor needs it to restore the defaults.
        previousStandard = UserDefaults::standard();
        UserDefaults::setStandard(standard);
        KeychainHelper::setStore(secrets);
    }

    ~AppStateRig() override
    {
        // The application object goes first, while its fakes and the redirected folders still
        // exist. Events it left queued are then run before the global state is put back, so they
        // do not meet the real defaults or home.
        appState.reset();
        drainEvents();
        // Clears a predicate a test may have set, which would otherwise carry over into the next
        // test.
        SpeechModelCatalog::setEnginePredicate({});
        KeychainHelper::setStore(nullptr);
        UserDefaults::setStandard(previousStandard);
        for (const auto& [name, value] : saved) {
            qputenv(name, value);
        }
    }

    ModelManager::Environment speechEnvironment() const
    {
        ModelManager::Environment env;
        env.whisperModelsDirectory = home.path() + QStringLiteral("/whisper-models");
        env.toolkitModelsDirectory = home.path() + QStringLiteral("/speech-toolkit");
        // A loopback address, so a download that is tried does not leave this machine.
        env.hub.hubAddress = QStringLiteral("http://127.0.0.1:9");
        return env;
    }

    // A manager of `model` over `environment` whose loads make `engine`.
    static std::shared_ptr<ModelManager> managerOnEngine(
        const QString& model, ModelManager::Environment environment, std::shared_ptr<WhisperRecognizer> engine)
    {
        // The environment was taken by value, so the caller's copy keeps its own factory. The
        // lambda holds a share of the engine and returns that same engine on every load.
        environment.makeWhisperRecognizer
            = [engine](const QString&) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> { return engine; };
        return std::make_shared<ModelManager>(model, ModelManager::ModelLoadOverride {},
            ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, environment);
    }

    // The collaborators; a test changes any of them before build().
    AppState::Dependencies dependencies()
    {
        // Each call makes new managers and stores over the same fakes, so two sets of dependencies
        // still share one microphone, clipboard and event list.
        AppState::Dependencies deps;
        deps.hotkeyMonitor = hotkeyMonitor;
        deps.chordBindingStore = std::make_shared<ChordBindingStore>(standard);
        deps.cleanupSettingsDefaults = standard;
        deps.modelManager = std::make_shared<ModelManager>(
            SpeechModelCatalog::defaultModelID(),
            [this](const SpeechModelDescriptor& d, ModelManager::LoadDone done) {
                // Only notes the request. The load stays open until answerLoad(), so a test can
                // look at the state in between.
                loads.push_back({ d.name, std::move(done) });
            },
            ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {},
            speechEnvironment());
        TextCleanupManager::Environment cleanupEnvironment { .modelsDirectory = models.modelsDirectory(),
            .hub = models.hub(),
            .engine = llm.engine(),
            .promptStateDirectory = QString() };
        // The shutdown goes into the same list as the relaunch and the recorder reset, which lets
        // a test check their order.
        deps.textCleanupManager = std::make_shared<TextCleanupManager>(
            standard, std::nullopt, QHash<LocalCleanupModelKind, bool> {},
            TextCleanupManager::ProbeExecutionOverride {}, [this] { events << QStringLiteral("backend shut down"); },
            cleanupEnvironment);
        deps.frontmostWindowOCRService = std::make_shared<FrontmostWindowOCRService>(
            [] { return false; }, nullptr, FrontmostWindowOCRService::RecognizeText {});
        deps.audioRecorder = std::make_shared<AudioRecorder>(FakeMicrophoneCapture::factory(microphone));
        TextPaster::Options pasteOptions;
        pasteOptions.pasteboard = pasteboard;
        // Both probes say yes and the prepared action below is empty, so a paste can be followed
        // through without sending a key press.
        pasteOptions.canPasteIntoFocusedElement = pasteprobes::answering([] { return true; });
        pasteOptions.frontmostAppHasPasteMenuItem = pasteprobes::answering([] { return true; });
        pasteOptions.prepareCommandV = [] { return std::function<void()>([] {}); };
        pasteOptions.pasteSessionProvider = pasteprobes::noSession();
        pasteOptions.frontmostApplicationProvider = [] { return std::optional<PasteTargetApplication>(); };
        deps.textPaster = std::make_shared<TextPaster>(pasteOptions);
        // The counter gives each call a file of its own, debug-log-1.json and then
        // debug-log-2.json, so a second application object does not start from the first one's
        // log.
        deps.debugLogStore = std::make_shared<DebugLogStore>(
            250, home.path() + QStringLiteral("/debug-log-%1.json").arg(++debugLogFiles));
        // The launch is recorded and reported as successful, and the final callback does nothing,
        // so the test process neither starts a program nor ends.
        deps.appRelauncher = std::make_shared<AppRelauncher>(
            QStringLiteral("/nonexistent/vorntsaffel"), QStringList {},
            [this](const QString&, const QStringList&) -> std::expected<void, QString> {
                events << QStringLiteral("relaunch");
                return {};
            },
            [] {});
        deps.inputMonitoringChecker = [] { return true; };
        deps.inputMonitoringPrompter = [] {};
        // Read at the time of the call, so a test may change selectedDevice after build(); the
        // clock below works the same way.
        deps.selectedInputDeviceIDProvider = [this] { return selectedDevice; };
        deps.resetAudioRecorder = [this] { events << QStringLiteral("recorder reset"); };
        deps.windows = windows;
        deps.clock = [this] { return clock; };
        // the voice chat's recording: clicks fired by hand, a desktop in memory, its own fake
        // microphone and timers fired by hand
        deps.clickMonitor = clickMonitor;
        deps.saffelChatWindows = frontWindows;
        // Each call makes a new recorder, all on the chat's own microphone, which keeps its
        // activity apart from that of the main recorder.
        deps.saffelChatRecorderFactory
            = [this] { return std::make_shared<AudioRecorder>(FakeMicrophoneCapture::factory(chatMicrophone)); };
        deps.saffelChatTimers = chatTimers;
        return deps;
    }

    AppState& build(AppState::Dependencies deps)
    {
        // A second build() replaces the earlier object, so references returned before are then
        // invalid. The new one is constructed before the old one is destroyed.
        appState = std::make_unique<AppState>(std::move(deps));
        return *appState;
    }
    AppState& build() { return build(dependencies()); }

    // The messages of the debug log, in order.
    QStringList logMessages() const
    {
        // Needs a built application object.
        QStringList lines;
        for (const auto& entry : appState->debugLogStore().entries()) {
            lines << entry.message;
        }
        return lines;
    }

    // Answers the oldest open speech-model load.
    void answerLoad(std::optional<ModelManagerError> error = std::nullopt)
    {
        // The request may arrive only after some events have run, so it is waited for.
        ASSERT_TRUE(spinUntil([&] { return !loads.empty(); })) << "no load was asked for";
        // Taken out of the list before it is answered, because the answer may set off another
        // load, which adds to the same list.
        auto call = std::move(loads.front());
        loads.erase(loads.begin());
        // No error means the load succeeded.
        call.done(std::move(error));
    }

    // Declared first and so destroyed last of these members: the folder is removed after
    // everything that may have files in it.
    QTemporaryDir home;
    // The names point at the string literals in the constructor, so they stay valid without a
    // copy.
    std::vector<std::pair<const char*, QByteArray>> saved;
    std::shared_ptr<UserDefaults> previousStandard;
    std::shared_ptr<UserDefaults> standard = std::make_shared<UserDefaults>();
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakeHotkeyMonitor> hotkeyMonitor = std::make_shared<FakeHotkeyMonitor>();
    std::shared_ptr<FakeMicrophoneCapture::Rig> microphone = std::make_shared<FakeMicrophoneCapture::Rig>();
    std::shared_ptr<FakeGlobalClickMonitor> clickMonitor = std::make_shared<FakeGlobalClickMonitor>();
    std::shared_ptr<FakeWindowList> frontWindows = std::make_shared<FakeWindowList>();
    std::shared_ptr<FakeMicrophoneCapture::Rig> chatMicrophone = std::make_shared<FakeMicrophoneCapture::Rig>();
    std::shared_ptr<FakeMeetingTimerSource> chatTimers = std::make_shared<FakeMeetingTimerSource>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<HeadlessAppWindows> windows = std::make_shared<HeadlessAppWindows>();
    cleanuptest::ModelFolder models;
    FakeLocalLanguageModelEngine llm;
    std::vector<LoadCall> loads;
    // What the recording callbacks have noted, in the order they were called.
    QStringList events;
    std::optional<std::uint32_t> selectedDevice;
    int debugLogFiles = 0;
    // Stands still unless a test assigns it, which keeps dates in the results predictable.
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<AppState> appState;
};

} // namespace appstatetest
