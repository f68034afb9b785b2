// Memory of a model download: a 500 MB file from a local server (python3's http.server in a
// process of its own) that sends faster than the disk takes it (the writer is throttled to
// 100 MB/s). Reported: the peak resident memory during the download above the resident memory
// before it ("peak_above_start_MB"). Goal: at most 64 MB.
#include "BenchmarkApplication.h"
#include "Cleanup/LocalModelDownloads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

QCoreApplication& application()
{
    return benchmarkApplication();
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Starts the peak anew at the current resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

static void BM_LocalModelDownloadsPeakMemoryOf500MBToASlowDisk(benchmark::State& state)
{
    application();
    constexpr qint64 size = 500LL * 1000 * 1000;
    QTemporaryDir served;
    {
        QFile file(served.filePath(QStringLiteral("model.bin")));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) {
            state.SkipWithError("could not make the served file");
            return;
        }
    }
    const quint16 port = freePort();
    QProcess server;
    server.setProgram(QStringLiteral("python3"));
    server.setArguments({ QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
        QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--directory"), served.path() });
    server.start();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200)) {
            break;
        }
        if (waited.elapsed() > 10000) {
            state.SkipWithError("the local server did not start");
            return;
        }
    }

    // the disk takes 100 MB/s
    LocalModelDownloads::Testing::beforeWrite()
        = [](qint64 bytes) { std::this_thread::sleep_for(std::chrono::microseconds(bytes / 100)); };
    LocalModelDownloads downloads(ModelHubEndpoint { QStringLiteral("http://127.0.0.1:%1").arg(port), QString() });
    double peakAbove = 0;
    for (auto _ : state) {
        QTemporaryDir target;
        const qint64 before = statusKilobytes("VmRSS");
        resetPeak();
        std::optional<bool> succeeded;
        LocalModelDownloads::FileRequest request { QStringLiteral("http://127.0.0.1:%1/model.bin").arg(port),
            target.filePath(QStringLiteral("model.bin")), size, QString() };
        auto operation = downloads.downloadFile(request, nullptr, [&](auto result) { succeeded = result.has_value(); });
        while (!succeeded) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const qint64 peak = statusKilobytes("VmHWM");
        if (!*succeeded) {
            state.SkipWithError("the download failed");
            break;
        }
        peakAbove = std::max(peakAbove, double(peak - before) / 1024.0);
    }
    LocalModelDownloads::Testing::beforeWrite() = nullptr;
    server.terminate();
    server.waitForFinished(3000);
    state.counters["peak_above_start_MB"] = peakAbove;
}
BENCHMARK(BM_LocalModelDownloadsPeakMemoryOf500MBToASlowDisk)->Unit(benchmark::kSecond)->Iterations(3);
