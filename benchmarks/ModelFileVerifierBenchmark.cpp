#include "Cleanup/ModelFileVerifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// A launch checks every present model before it loads: an unchanged multi-gigabyte file must be
// answered from its verification record, not read again (goal: well under 50 ms).
static void BM_ModelFileVerifierUnchangedGigabyteModel(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/model.gguf");
    const qint64 size = qint64(1) << 30;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) {
            state.SkipWithError("cannot make the sparse model file");
            return;
        }
    }
    // the first launch reads the whole file once
    const auto digest = ModelFileVerifier::sha256Hex(path, QString());
    if (!digest) {
        state.SkipWithError("cannot hash the model file");
        return;
    }
    // as a checked download leaves it: the record beside the file
    ModelFileVerifier::remember(path, *digest);
    for (auto _ : state) {
        ModelFileVerifier::clearCache(); // every iteration is a new launch
        benchmark::DoNotOptimize(ModelFileVerifier::isVerifiedFile(path, size, *digest));
    }
}
BENCHMARK(BM_ModelFileVerifierUnchangedGigabyteModel)->Unit(benchmark::kMillisecond);

// What the record saves: reading the gigabyte file again.
static void BM_ModelFileVerifierHashGigabyteModel(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/model.gguf");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(1) << 30)) {
            state.SkipWithError("cannot make the sparse model file");
            return;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ModelFileVerifier::sha256Hex(path, QString()));
    }
}
BENCHMARK(BM_ModelFileVerifierHashGigabyteModel)->Unit(benchmark::kMillisecond)->Iterations(1);
