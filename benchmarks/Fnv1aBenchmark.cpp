#include "Support/Fnv1a.h"

#include <benchmark/benchmark.h>

// Content hashes run over whole archive notes; keep them cheap.
static void BM_Fnv1aHexDigestOfNote(benchmark::State& state)
{
    const QString note
        = QString(QStringLiteral("A line of a meeting note, with some words. ")).repeated(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Fnv1a::hexDigest(note));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * note.size());
}
BENCHMARK(BM_Fnv1aHexDigestOfNote)->Arg(100)->Arg(10000);
