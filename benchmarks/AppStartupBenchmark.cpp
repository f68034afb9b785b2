// Start-up of the optimised app with the default speech model at its real size (the random-weight
// whisper small.en of scripts/benchmark, 488 MB) already downloaded and verified: from the start
// of the process to "Hotkey monitor is ready." in its debug log (polled every 5 ms). A first,
// untimed start verifies the file and writes its verification record, as a first launch after
// the download does. Goal: ≤ 1.5 s. Needs the display of scripts/benchmark's headless session.
#include "BenchmarkApplication.h"
#include "Cleanup/ModelFileVerifier.h"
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

// Seconds from the start of the app to the line in its debug log; none after 60 s.
std::optional<double> startUntilHotkeysReady(const QProcessEnvironment& environment, const QString& debugLog)
{
    QFile::remove(debugLog);
    QProcess app;
    app.setProgram(QStringLiteral(VS_APP_PATH));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    app.start();
    std::optional<double> took;
    while (clock.elapsed() < 60000 && app.state() != QProcess::NotRunning) {
        QFile log(debugLog);
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("Hotkey monitor is ready.")) {
            took = double(clock.nsecsElapsed()) / 1e9;
            break;
        }
        QThread::msleep(5);
    }
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(2000);
    }
    return took;
}

}  // namespace

static void BM_AppStartupUntilHotkeysReadyWithRealSizeSpeechModel(benchmark::State& state)
{
    application();
    const QString model = qEnvironmentVariable("VS_REAL_SIZE_MODELS_DIR") + QStringLiteral("/whisper-small.en.bin");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(model)) {
        state.SkipWithError("needs a display and the real-size speech model (run scripts/benchmark)");
        return;
    }
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
    }
    QFile catalogFile(catalog);
    catalogFile.open(QIODevice::WriteOnly);
    catalogFile.write(QJsonDocument(QJsonObject{{SpeechModelCatalog::defaultModelID(),
                                                 QJsonObject{{QStringLiteral("sha256"), ModelFileVerifier::sha256Hex(model, false).value_or(QString())},
                                                             {QStringLiteral("byteCount"), double(QFileInfo(model).size())}}}})
                          .toJson());
    catalogFile.close();
    ModelManager::Environment paths;
    paths.whisperModelsDirectory = ModelManager::whisperModelsDirectory();
    paths.hub = ModelHubEndpoint{QStringLiteral("http://127.0.0.1:9"), catalog};
    const auto target = ModelManager::modelFilePath(*SpeechModelCatalog::model(SpeechModelCatalog::defaultModelID()), paths);
    QDir().mkpath(QFileInfo(*target).absolutePath());
    QFile::copy(model, *target);  // a file of its own: the verification record belongs to it
    const QString debugLog = home.filePath(QStringLiteral("data/VorntSaffel/debug-log.json"));

    if (!startUntilHotkeysReady(environment, debugLog)) {
        state.SkipWithError("the first start did not get its hotkeys ready");
        return;
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto took = startUntilHotkeysReady(environment, debugLog);
        if (!took) {
            state.SkipWithError("no \"Hotkey monitor is ready.\"");
            return;
        }
        state.SetIterationTime(*took);
        seconds.push_back(*took);
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_ms"] = seconds[seconds.size() / 2] * 1000;
    state.counters["verified_record"] = QFileInfo::exists(ModelFileVerifier::verificationRecordPath(*target)) ? 1 : 0;
}
BENCHMARK(BM_AppStartupUntilHotkeysReadyWithRealSizeSpeechModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
