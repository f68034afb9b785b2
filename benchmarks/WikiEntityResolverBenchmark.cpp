// resolve() against a large snapshot: 2,000 canonical names with two aliases each. Goal: under
// 30 ms per call for a name that reaches the last (edit-distance) pass.
#include "Wiki/WikiEntityResolver.h"

#include <benchmark/benchmark.h>

namespace {

WikiEntityResolver::Snapshot largeSnapshot()
{
    WikiEntityResolver::Snapshot snapshot;
    for (int i = 0; i < 2000; ++i) {
        const QString canonical = QStringLiteral("Person Number%1 Surname%2").arg(i).arg(i * 7 % 1000);
        snapshot.insert(canonical, { QStringLiteral("P. Number%1").arg(i), QStringLiteral("Nick%1").arg(i) });
    }
    return snapshot;
}

void resolveName(benchmark::State& state, const QString& name)
{
    const auto snapshot = largeSnapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WikiEntityResolver::resolve(name, snapshot));
    }
}

} // namespace

// exact pass hit through an alias (the loop still normalizes every entry)
BENCHMARK_CAPTURE(resolveName, exactAlias, QStringLiteral("nick1999"))->Unit(benchmark::kMillisecond);
// nothing exact, nothing by tokens: every canonical name goes through the distance pass
BENCHMARK_CAPTURE(resolveName, allPasses, QStringLiteral("Persen Numbr77 Surnam539"))->Unit(benchmark::kMillisecond);
