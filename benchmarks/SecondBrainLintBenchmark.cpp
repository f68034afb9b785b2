#include "BenchmarkApplication.h"
#include "Wiki/SecondBrainLintEngine.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The duplicate-page lint: a pass over 1,000 pages of one category as the window runs it (about
// 500,000 pairs compared on the thread pool, each of its 1,000-odd reports handed to the main
// thread's event loop and awaited; the window stays live; goal under 3 s), and applying 10 merges
// in a 1,000-page wiki (each merge reads every page and rewrites the five that link to its
// duplicate; it blocks the window; goal under 1 s).
namespace {

void writeLintPage(const QString& path, const QString& title, const QString& body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write((QStringLiteral("---\nname: ") + title + QStringLiteral("\ntype: company\n---\n\n# ") + title
            + QStringLiteral("\n\n") + body + u'\n')
                       .toUtf8());
    }
}

// Company names of two made-up words, nearly all distinct; every 50th page repeats the name of
// the page before it in capitals, so the pass finds 20 duplicates among them.
QString companyTitle(int i)
{
    static const QStringList syllables { QStringLiteral("ka"), QStringLiteral("vo"), QStringLiteral("ren"),
        QStringLiteral("dal"), QStringLiteral("mi"), QStringLiteral("tor"), QStringLiteral("sa"), QStringLiteral("lek"),
        QStringLiteral("bu"), QStringLiteral("nor"), QStringLiteral("fi"), QStringLiteral("gan"), QStringLiteral("po"),
        QStringLiteral("wes"), QStringLiteral("ti"), QStringLiteral("har") };
    if (i % 50 == 49) {
        return companyTitle(i - 1).toUpper();
    }
    const auto word = [](int n) {
        QString w = syllables[n % 16] + syllables[(n / 16) % 16] + syllables[(n / 256) % 16];
        w[0] = w[0].toUpper();
        return w;
    };
    return word(i * 7 + 3) + u' ' + word(i * 13 + 101) + QStringLiteral(" Holdings");
}

void BM_SecondBrainLintScan(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < 1'000; ++i) {
        writeLintPage(dir.path() + QStringLiteral("/wikis/companies/c%1.md").arg(i), companyTitle(i),
            QStringLiteral("A company page with some text, number %1.").arg(i));
    }
    benchmarkApplication();
    qsizetype proposals = 0;
    int reports = 0;
    for (auto _ : state) {
        // the whole pass: the scan on the pool, every report run on this (the main) thread
        QObject context;
        QEventLoop loop;
        QFutureWatcher<QList<SecondBrainLintProposal>> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        reports = 0;
        watcher.setFuture(SecondBrainLintEngine::collectProposals(
            dir.path(), &context, [&reports](const QString&, int, int, const std::optional<QString>&) { ++reports; }));
        if (!watcher.isFinished()) {
            loop.exec();
        }
        proposals = watcher.result().size();
    }
    state.counters["proposals"] = double(proposals);
    state.counters["reports"] = double(reports);
}
BENCHMARK(BM_SecondBrainLintScan)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_SecondBrainLintApplyTenMerges(benchmark::State& state)
{
    QTemporaryDir dir;
    // five pages link to each duplicate; every page links to a neighbour
    const auto writePerson = [&dir](int i) {
        const QString company = i < 50 ? QStringLiteral(" Buys from [[Company %1]].").arg(i % 10) : QString();
        writeLintPage(dir.path() + QStringLiteral("/wikis/people/p%1.md").arg(i), QStringLiteral("Person %1").arg(i),
            QStringLiteral("Works with [[Person %1]].").arg((i + 1) % 980) + company);
    };
    for (int i = 0; i < 980; ++i) {
        writePerson(i);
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
        // the links the last round rewrote point at the duplicates again
        for (int i = 0; i < 50; ++i) {
            writePerson(i);
        }
        state.ResumeTiming();
        merged = SecondBrainLintEngine::applyAcceptedProposals(proposals, dir.path()).value_or(-1);
    }
    state.counters["merges"] = double(merged);
}
BENCHMARK(BM_SecondBrainLintApplyTenMerges)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
