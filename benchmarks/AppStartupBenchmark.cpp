// Start-up of the optimised app with the default speech model at its real size (the random-weight
// whisper small.en of scripts/benchmark, 488 MB) already downloaded and verified: from the start
// of the process to "Hotkey monitor is ready." in its debug log (polled every 5 ms). A first,
// untimed start verifies the file and writes its verification record, as a first launch after
// the download does. Goal: ≤ 1.5 s. Needs the display of scripts/benchmark's headless session.
//
// BM_AppStartupUntilModelsReadyWithRealSizeModels: the same with cleanup on and the real-size
// cleanup model (Q4_K_M) downloaded too, timed to the speech model's "loaded successfully" (a
// dictation can be transcribed from then on) and to "Local cleanup model ready", and the app's
// resident memory then (goal: ≤ 1.2 GB). Goal: the
// cleanup model ready ≤ 1.5 s after a second launch, the speech model no later than without it.
// "prompt ready" is the cleanup prompt's stable part in the model's context, taken from the state
// the first start saved ("Cleanup prompt ready (saved state"), or evaluated when none was kept.
// The starts of the speech model's load ("Loading speech model ") and of the cleanup model's
// ("Loading local cleanup model ") are timed too, to show where the time goes.
// The resident memory is given whole and in its parts (smaps: anonymous memory, the mapped model
// files, Qt, the web engine, OpenGL, the engines' libraries, other files).
//
// VS_BENCHMARK_APP_PATH starts another build's app instead of this build's (two builds compared at
// one load); VS_BENCHMARK_SMAPS_DIR keeps each measured app's whole smaps there (app-<pid>.smaps),
// to see which mapping holds what.

#include "BenchmarkApplication.h"
#include "Cleanup/ModelFileVerifier.h"
#include "Cleanup/TextCleanupManager.h"
#include "ProcessFigures.h"
#include "RealSizeModels.h"
#include "Support/RawValue.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechModelCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

QCoreApplication& application()
{
    return benchmarkApplication();
}

// Seconds from the start of the app to each of the lines in its debug log (none for a line not
// seen within 60 s); `resident` gets the app's resident memory, `settleMs` after all were seen.
std::vector<std::optional<double>> startUntilLogLines(const QProcessEnvironment& environment, const QString& debugLog,
    const QList<QByteArray>& lines, ResidentBreakdown* resident = nullptr, int settleMs = 500)
{
    QFile::remove(debugLog);
    QProcess app;
    // (another build's app when asked, to compare two builds at the same load)
    const QString other = qEnvironmentVariable("VS_BENCHMARK_APP_PATH");
    app.setProgram(other.isEmpty() ? QStringLiteral(VS_APP_PATH) : other);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    app.start();
    std::vector<std::optional<double>> took(size_t(lines.size()));
    while (clock.elapsed() < 60000 && app.state() != QProcess::NotRunning
        && std::ranges::any_of(took, [](const auto& t) { return !t.has_value(); })) {
        QFile log(debugLog);
        const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!took[size_t(i)] && text.contains(lines[i])) {
                took[size_t(i)] = double(clock.nsecsElapsed()) / 1e9;
            }
        }
        QThread::msleep(5);
    }
    // (without an event loop the state stays "starting" while the app runs)
    if (resident != nullptr && app.state() != QProcess::NotRunning) {
        QThread::msleep(ulong(settleMs)); // what the loads left behind, once they settled
        *resident = residentBreakdown(QString::number(app.processId()));
        // the whole smaps too when asked, to see which mapping holds what
        if (const QString folder = qEnvironmentVariable("VS_BENCHMARK_SMAPS_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            QFile smaps(QStringLiteral("/proc/%1/smaps").arg(app.processId()));
            QFile copy(folder + QStringLiteral("/app-%1.smaps").arg(app.processId()));
            if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)) {
                copy.write(smaps.readAll());
            }
        }
    }
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(2000);
    }
    return took;
}

std::optional<double> startUntilHotkeysReady(const QProcessEnvironment& environment, const QString& debugLog)
{
    return startUntilLogLines(environment, debugLog, { QByteArrayLiteral("Hotkey monitor is ready.") }).front();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The medians of the app's resident memory and its parts (ProcessFigures.h) as counters.
void reportResident(benchmark::State& state, const std::vector<ResidentBreakdown>& figures)
{
    const auto part = [&figures](double ResidentBreakdown::*field) {
        std::vector<double> values;
        for (const auto& f : figures) {
            values.push_back(f.*field);
        }
        return median(values);
    };
    state.counters["median_resident_mb"] = part(&ResidentBreakdown::total);
    state.counters["median_anonymous_mb"] = part(&ResidentBreakdown::anonymous);
    state.counters["median_weights_mapped_mb"] = part(&ResidentBreakdown::weights);
    state.counters["median_qt_mb"] = part(&ResidentBreakdown::qt);
    state.counters["median_webengine_mb"] = part(&ResidentBreakdown::webEngine);
    state.counters["median_opengl_mb"] = part(&ResidentBreakdown::openGL);
    state.counters["median_engine_libraries_mb"] = part(&ResidentBreakdown::engines);
    state.counters["median_other_files_mb"] = part(&ResidentBreakdown::otherFiles);
}

// A throw-away home for the app with the real-size speech model downloaded and pinned by the
// catalog file, and the cleanup model too when `cleanupModel` is given; cleanup on only then.
struct StartupHome {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString debugLog;
    QString speechModelPath;

    // (no speech model for an empty `speechModel`)
    explicit StartupHome(const QString& speechModel, const std::optional<QString>& cleanupModel)
    {
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("VORNTSAFFEL_MODEL_HUB_URL"), QStringLiteral("http://127.0.0.1:9"));
        const QString catalog = home.filePath(QStringLiteral("catalog.json"));
        environment.insert(QStringLiteral("VORNTSAFFEL_MODEL_CATALOG_FILE"), catalog);

        // the paths the app computes for this home
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        {
            UserDefaults defaults(home.filePath(QStringLiteral("config/VorntSaffel/defaults.json")));
            defaults.set(QStringLiteral("onboardingCompleted"), true);
            defaults.set(QStringLiteral("updateFeedURL"), QStringLiteral(""));
            defaults.set(QStringLiteral("cleanupEnabled"), cleanupModel.has_value());
        }
        QJsonObject pins;
        if (!speechModel.isEmpty()) {
            pins.insert(SpeechModelCatalog::defaultModelID(),
                QJsonObject { { QStringLiteral("sha256"),
                                  ModelFileVerifier::sha256Hex(speechModel, QString()).value_or(QString()) },
                    { QStringLiteral("byteCount"), double(QFileInfo(speechModel).size()) } });
        }
        if (cleanupModel) {
            const auto kind = LocalCleanupModelKind::qwen35_0_8b_q4_k_m;
            pins.insert(rawValue(kind),
                QJsonObject { { QStringLiteral("sha256"),
                                  ModelFileVerifier::sha256Hex(*cleanupModel, QString()).value_or(QString()) },
                    { QStringLiteral("byteCount"), double(QFileInfo(*cleanupModel).size()) },
                    { QStringLiteral("contextSize"), 4096 } });
            const QString models = TextCleanupManager::modelsDirectory();
            QDir().mkpath(models);
            QFile::copy(*cleanupModel,
                models + QLatin1Char('/') + TextCleanupManager::cleanupModels()[qsizetype(kind)].fileName);
        }
        QFile catalogFile(catalog);
        catalogFile.open(QIODevice::WriteOnly);
        catalogFile.write(QJsonDocument(pins).toJson());
        catalogFile.close();
        ModelManager::Environment paths;
        paths.whisperModelsDirectory = ModelManager::whisperModelsDirectory();
        paths.hub = ModelHubEndpoint { QStringLiteral("http://127.0.0.1:9"), catalog };
        speechModelPath
            = *ModelManager::modelFilePath(*SpeechModelCatalog::model(SpeechModelCatalog::defaultModelID()), paths);
        if (!speechModel.isEmpty()) {
            QDir().mkpath(QFileInfo(speechModelPath).absolutePath());
            QFile::copy(speechModel, speechModelPath); // a file of its own: the verification record belongs to it
        }
        debugLog = home.filePath(QStringLiteral("data/VorntSaffel/debug-log.json"));
    }
};

} // namespace

static void BM_AppStartupUntilHotkeysReadyWithRealSizeSpeechModel(benchmark::State& state)
{
    application();
    const QString model = realSizeSpeechModelFile();
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(model)) {
        state.SkipWithError("needs a display and the real-size speech model (run scripts/benchmark)");
        return;
    }
    StartupHome home(model, std::nullopt);
    if (!startUntilHotkeysReady(home.environment, home.debugLog)) {
        state.SkipWithError("the first start did not get its hotkeys ready");
        return;
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto took = startUntilHotkeysReady(home.environment, home.debugLog);
        if (!took) {
            state.SkipWithError("no \"Hotkey monitor is ready.\"");
            return;
        }
        state.SetIterationTime(*took);
        seconds.push_back(*took);
    }
    state.counters["median_ms"] = median(seconds) * 1000;
    state.counters["verified_record"]
        = QFileInfo::exists(ModelFileVerifier::verificationRecordPath(home.speechModelPath)) ? 1 : 0;
}
BENCHMARK(BM_AppStartupUntilHotkeysReadyWithRealSizeSpeechModel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

static void BM_AppStartupUntilModelsReadyWithRealSizeModels(benchmark::State& state)
{
    application();
    const QString speech = realSizeSpeechModelFile();
    const auto cleanup = realSizeCleanupModelFile();
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(speech) || !cleanup) {
        state.SkipWithError("needs a display and the real-size models (run scripts/benchmark)");
        return;
    }
    StartupHome home(speech, *cleanup);
    // and the starts of the two loads (each before its model's line)
    const QList<QByteArray> lines { QByteArrayLiteral(" loaded successfully."),
        QByteArrayLiteral("Local cleanup model ready: "), QByteArrayLiteral("Cleanup prompt ready ("),
        QByteArrayLiteral("Loading speech model "), QByteArrayLiteral("Loading local cleanup model ") };
    // the first start verifies both files and records it, as the launch after the downloads does
    const auto first = startUntilLogLines(home.environment, home.debugLog, lines);
    if (!first[0] || !first[1]) {
        state.SkipWithError("the first start did not get both models ready");
        return;
    }
    std::vector<double> speechReady;
    std::vector<double> cleanupReady;
    std::vector<double> promptReady;
    std::vector<double> speechLoadStart;
    std::vector<double> cleanupLoadStart;
    std::vector<ResidentBreakdown> resident;
    std::vector<double> load;
    int restored = 0;
    for (auto _ : state) {
        ResidentBreakdown megabytes;
        load.push_back(loadAverage());
        const auto took = startUntilLogLines(home.environment, home.debugLog, lines, &megabytes);
        resident.push_back(megabytes);
        if (std::ranges::any_of(took, [](const auto& t) { return !t.has_value(); })) {
            state.SkipWithError("a model or the cleanup prompt did not get ready");
            return;
        }
        state.SetIterationTime(std::max({ *took[0], *took[1], *took[2] }));
        speechReady.push_back(*took[0]);
        cleanupReady.push_back(*took[1]);
        promptReady.push_back(*took[2]);
        speechLoadStart.push_back(*took[3]);
        cleanupLoadStart.push_back(*took[4]);
        QFile log(home.debugLog);
        restored
            += log.open(QIODevice::ReadOnly) && log.readAll().contains("Cleanup prompt ready (saved state") ? 1 : 0;
    }
    state.counters["median_speech_ready_ms"] = median(speechReady) * 1000;
    state.counters["median_cleanup_ready_ms"] = median(cleanupReady) * 1000;
    state.counters["median_prompt_ready_ms"] = median(promptReady) * 1000;
    state.counters["prompt_from_saved_state"] = restored;
    // where the time goes: start → speech load → speech ready → cleanup load → cleanup ready →
    // prompt restored
    state.counters["median_speech_load_start_ms"] = median(speechLoadStart) * 1000;
    state.counters["median_cleanup_load_start_ms"] = median(cleanupLoadStart) * 1000;
    reportResident(state, resident);
    state.counters["median_load_1min"] = median(load);
}
BENCHMARK(BM_AppStartupUntilModelsReadyWithRealSizeModels)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The app's resident memory at rest: started to its hotkeys without any model (arg 0), or to the
// tiny speech model loaded as the default one (arg 1), then left 3 s to settle, with its parts
// from smaps (no web engine or OpenGL before a web page shows). Goals: ≤ 60 MB without models,
// ≤ 90 MB with the tiny speech model.
static void BM_AppIdleResident(benchmark::State& state)
{
    application();
    const bool tinySpeech = state.range(0) == 1;
    const QString tiny = QStringLiteral(VS_TINY_MODELS_DIR "/tiny-whisper.en.bin");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || (tinySpeech && !QFileInfo::exists(tiny))) {
        state.SkipWithError("needs a display and the tiny speech model (run scripts/benchmark)");
        return;
    }
    StartupHome home(tinySpeech ? tiny : QString(), std::nullopt);
    const QList<QByteArray> lines = tinySpeech ? QList<QByteArray> { QByteArrayLiteral("Hotkey monitor is ready."),
        QByteArrayLiteral(" loaded successfully.") }
                                               : QList<QByteArray> { QByteArrayLiteral("Hotkey monitor is ready.") };
    // the first start verifies the model file and records it
    if (std::ranges::any_of(
            startUntilLogLines(home.environment, home.debugLog, lines), [](const auto& t) { return !t; })) {
        state.SkipWithError("the first start did not get ready");
        return;
    }
    std::vector<ResidentBreakdown> resident;
    std::vector<double> load;
    for (auto _ : state) {
        ResidentBreakdown figures;
        load.push_back(loadAverage());
        const auto took = startUntilLogLines(home.environment, home.debugLog, lines, &figures, 3000);
        if (std::ranges::any_of(took, [](const auto& t) { return !t; })) {
            state.SkipWithError("the app did not get ready");
            return;
        }
        state.SetIterationTime(*took.back());
        resident.push_back(figures);
    }
    reportResident(state, resident);
    state.counters["median_load_1min"] = median(load);
}
BENCHMARK(BM_AppIdleResident)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
