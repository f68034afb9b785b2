#include "Wiki/SecondBrainLintEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The duplicate-page lint: a pass over 1,000 pages of one category (about 500,000 pairs compared;
// it runs on the thread pool, the window stays live; goal under 3 s), and applying 10 merges in a
// 1,000-page wiki (each merge reads and rewrites the links of every page; it blocks the window;
// goal under 1 s).
namespace {

void writeLintPage(const QString& path, const QString& title, const QString& body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write((QStringLiteral("---\nname: ") + title + QStringLiteral("\ntype: company\n---\n\n# ") + title + QStringLiteral("\n\n") + body
                    + u'\n')
                       .toUtf8());
    }
}

// Company names made of two or three words from small lists, so that some share tokens.
QString companyTitle(int i)
{
    static const QStringList first{QStringLiteral("Acme"), QStringLiteral("Globex"), QStringLiteral("Initech"), QStringLiteral("Umbrella"),
                                   QStringLiteral("Hooli"), QStringLiteral("Vandelay"), QStringLiteral("Stark"), QStringLiteral("Wayne")};
    static const QStringList second{QStringLiteral("Industries"), QStringLiteral("Labs"), QStringLiteral("Holdings"), QStringLiteral("Systems"),
                                    QStringLiteral("Logistics"), QStringLiteral("Foods")};
    return first[i % first.size()] + u' ' + second[(i / first.size()) % second.size()] + QStringLiteral(" Unit %1").arg(i);
}

void BM_SecondBrainLintScan(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < 1'000; ++i) {
        writeLintPage(dir.path() + QStringLiteral("/wikis/companies/c%1.md").arg(i), companyTitle(i),
                      QStringLiteral("A company page with some text, number %1.").arg(i));
    }
    qsizetype proposals = 0;
    for (auto _ : state) {
        const auto result = SecondBrainLintEngine::collectProposalsNow(dir.path(), [](const QString&, int, int, const std::optional<QString>&) {});
        proposals = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["proposals"] = double(proposals);
}
BENCHMARK(BM_SecondBrainLintScan)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SecondBrainLintApplyTenMerges(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < 980; ++i) {
        writeLintPage(dir.path() + QStringLiteral("/wikis/people/p%1.md").arg(i), QStringLiteral("Person %1").arg(i),
                      QStringLiteral("Works with [[Person %1]] and [[Company %2]].").arg((i + 1) % 980).arg(i % 10));
    }
    QList<SecondBrainLintProposal> proposals;
    for (int i = 0; i < 10; ++i) {
        SecondBrainLintProposal p;
        p.category = QStringLiteral("companies");
        p.sourceTitle = QStringLiteral("Company %1").arg(i);
        p.sourceURL = dir.path() + QStringLiteral("/wikis/companies/company-%1-dup.md").arg(i);
        p.targetTitle = QStringLiteral("The Company %1").arg(i);
        p.targetURL = dir.path() + QStringLiteral("/wikis/companies/company-%1.md").arg(i);
        p.reason = QStringLiteral("One title contains the other title.");
        p.confidence = QStringLiteral("medium");
        proposals << p;
    }
    int merged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const SecondBrainLintProposal& p : proposals) {
            writeLintPage(p.sourceURL, p.sourceTitle, QStringLiteral("Source text."));
            writeLintPage(p.targetURL, p.targetTitle, QStringLiteral("Target text."));
        }
        state.ResumeTiming();
        merged = SecondBrainLintEngine::applyAcceptedProposals(proposals, dir.path()).value_or(-1);
    }
    state.counters["merges"] = double(merged);
}
BENCHMARK(BM_SecondBrainLintApplyTenMerges)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
