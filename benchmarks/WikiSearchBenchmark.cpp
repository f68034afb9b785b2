// The keyword search over a large archive, side by side with `grep -r -i -F` over the same
// folder. Goal: the first search of a process (before the cache is built, so a direct scan), a
// search over the unchanged archive and a search after one note changed, each at most twice
// grep's time with the page cache warm.
//
// The corpus is generated once per run with a fixed seed into a temporary folder: 10,000 notes of
// 20 to 300 lines in 365 day folders, and 2,000 pages under wikis/ (50,000 and 100,000 notes with a
// fifth as many pages for the indexed first search). Run with
//   build/benchmarks/vs_benchmarks --benchmark_filter=WikiSearch
#include "QA/WikiSearchService.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int noteCount = 10'000;
constexpr int dayCount = 365;
// found in about one line in 200
const QString searchedWord = QStringLiteral("zeppelin");

const QStringList vocabulary {
    u"we"_qs,
    u"should"_qs,
    u"ship"_qs,
    u"the"_qs,
    u"release"_qs,
    u"before"_qs,
    u"friday"_qs,
    u"budget"_qs,
    u"review"_qs,
    u"customer"_qs,
    u"feedback"_qs,
    u"roadmap"_qs,
    u"design"_qs,
    u"hiring"_qs,
    u"pipeline"_qs,
    u"latency"_qs,
    u"numbers"_qs,
    u"onboarding"_qs,
    u"meeting"_qs,
    u"follow"_qs,
    u"up"_qs,
    u"with"_qs,
    u"sam"_qs,
    u"alex"_qs,
    u"priya"_qs,
    u"jordan"_qs,
    u"contract"_qs,
    u"renewal"_qs,
    u"quarter"_qs,
    u"launch"_qs,
    u"metrics"_qs,
    u"dashboard"_qs,
    u"okay"_qs,
    u"yes"_qs,
    u"think"_qs,
    u"maybe"_qs,
    u"next"_qs,
    u"week"_qs,
    u"Acme"_qs,
    u"Beta"_qs,
    u"pricing"_qs,
    u"migration"_qs,
};

struct Corpus {
    QTemporaryDir dir;
    QStringList notePaths;
    const int noteCount;
    const int pageCount;

    explicit Corpus(int notes = ::noteCount)
        : noteCount(notes)
        , pageCount(notes / 5)
    {
        std::mt19937 random(20240501);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        auto line = [&]() -> QString {
            QStringList words;
            const int length = pick(6, 16);
            for (int i = 0; i < length; ++i) {
                words.append(pick(0, 199) == 0 ? searchedWord : vocabulary[pick(0, int(vocabulary.size()) - 1)]);
            }
            return u"**Speaker " + QString::number(pick(1, 4)) + u":** " + words.join(u' ');
        };
        auto write = [](const QString& path, const QString& text) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(text.toUtf8());
            }
        };
        const QDate firstDay(2024, 1, 1);
        for (int n = 0; n < noteCount; ++n) {
            const QString day = firstDay.addDays(n % dayCount).toString(Qt::ISODate);
            QStringList lines { u"# Meeting "_qs + QString::number(n) };
            const int length = pick(20, 300);
            while (lines.size() < length) {
                lines.append(line());
            }
            const QString path = dir.filePath(day + u"/meeting-" + QString::number(n) + u".md");
            write(path, lines.join(u'\n'));
            notePaths.append(path);
        }
        const QStringList kinds { u"people"_qs, u"companies"_qs, u"topics"_qs, u"meetings"_qs };
        for (int n = 0; n < pageCount; ++n) {
            QStringList lines { u"---"_qs, u"title: Page "_qs + QString::number(n), u"---"_qs };
            const int length = pick(10, 120);
            while (lines.size() < length) {
                lines.append(line());
            }
            write(dir.filePath(u"wikis/"_qs + kinds[n % kinds.size()] + u"/page-" + QString::number(n) + u".md"),
                lines.join(u'\n'));
        }
    }

    QString root() const { return dir.path(); }
};

Corpus& corpus(int notes = noteCount)
{
    static std::map<int, std::unique_ptr<Corpus>> instances;
    auto& instance = instances[notes];
    if (!instance) {
        instance = std::make_unique<Corpus>(notes);
    }
    return *instance;
}

void searchOnce(benchmark::State& state, const WikiSearchService& service)
{
    const auto hits = service.searchMeetings(searchedWord, std::nullopt, 8);
    if (!hits || hits->isEmpty()) {
        state.SkipWithError("the search found nothing");
    }
    benchmark::DoNotOptimize(hits);
}

// How long `grep -r -i -F` takes over the archive for the searched word, in milliseconds.
double grepMilliseconds(benchmark::State& state, const QString& root)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("grep"), { u"-r"_qs, u"-i"_qs, u"-F"_qs, u"-e"_qs, searchedWord, root });
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        state.SkipWithError("grep failed");
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Measures the first search of fresh processes of the helper, each preceded by a grep; the helper
// gets `extra` after the archive and the word.
void measureFirstSearches(benchmark::State& state, Corpus& archive, const QStringList& extra)
{
    grepMilliseconds(state, archive.root()); // warms the page cache
    std::vector<double> searches;
    std::vector<double> processes;
    std::vector<double> greps;
    for (auto _ : state) {
        greps.push_back(grepMilliseconds(state, archive.root()));
        QElapsedTimer clock;
        clock.start();
        QProcess helper;
        helper.start(QStringLiteral(VS_WIKI_SEARCH_ONCE_PATH), QStringList { archive.root(), searchedWord } + extra);
        if (!helper.waitForFinished(-1) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
            state.SkipWithError("the search process failed");
            return;
        }
        processes.push_back(double(clock.nsecsElapsed()) / 1e6);
        const QStringList answer = QString::fromUtf8(helper.readAllStandardOutput()).split(u' ');
        if (answer.size() != 2 || answer[1].toInt() == 0) {
            state.SkipWithError("the search found nothing");
            return;
        }
        searches.push_back(answer[0].toDouble());
        state.SetIterationTime(searches.back() / 1000);
    }
    state.counters["median_ms"] = median(searches);
    state.counters["process_median_ms"] = median(processes);
    state.counters["grep_median_ms"] = median(greps);
    state.counters["ratio_to_grep"] = median(searches) / median(greps);
}

// The argument is the number of notes (with a fifth as many pages).
void forEachCorpusSize(benchmark::internal::Benchmark* benchmark)
{
    for (const int notes : { 1'000, 10'000, 50'000, 100'000 }) {
        benchmark->Arg(notes);
    }
}

// The first search of a process, before its cache exists: each measurement starts a process of
// its own (vs_wiki_search_once) and takes the time of its one search, from call to return
// (`median_ms`; `process_median_ms` is the whole process, start and exit included). Each is
// preceded by a grep over the same folder (`grep_median_ms`); goal: `ratio_to_grep` <= 2.
void BM_WikiSearchFirstSearch(benchmark::State& state)
{
    measureFirstSearches(state, corpus(int(state.range(0))), {});
}
BENCHMARK(BM_WikiSearchFirstSearch)
    ->Apply(forEachCorpusSize)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The same with the word index on disk, as the app keeps it in its cache folder: built once by a
// process of its own (`index_build_ms`), then each measurement is the first search of a fresh
// process over the unchanged archive.
void BM_WikiSearchFirstIndexedSearch(benchmark::State& state)
{
    Corpus& archive = corpus(int(state.range(0)));
    QTemporaryDir indexFolder;
    QElapsedTimer building;
    building.start();
    QProcess build;
    build.start(QStringLiteral(VS_WIKI_SEARCH_ONCE_PATH),
        { archive.root(), searchedWord, indexFolder.path(), QStringLiteral("--build") });
    if (!build.waitForFinished(-1) || build.exitCode() != 0) {
        state.SkipWithError("the index build failed");
        return;
    }
    state.counters["index_build_ms"] = double(building.nsecsElapsed()) / 1e6;
    measureFirstSearches(state, archive, { indexFolder.path() });
}
BENCHMARK(BM_WikiSearchFirstIndexedSearch)
    ->Apply(forEachCorpusSize)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_WikiSearchGrep(benchmark::State& state)
{
    Corpus& archive = corpus();
    grepMilliseconds(state, archive.root()); // warms the page cache
    for (auto _ : state) {
        grepMilliseconds(state, archive.root());
    }
}
BENCHMARK(BM_WikiSearchGrep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WikiSearchUnchangedArchive(benchmark::State& state)
{
    const WikiSearchService service(corpus().root());
    service.buildCacheInBackground().waitForFinished();
    for (auto _ : state) {
        searchOnce(state, service);
    }
}
BENCHMARK(BM_WikiSearchUnchangedArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WikiSearchAfterOneNoteChanged(benchmark::State& state)
{
    Corpus& archive = corpus();
    const WikiSearchService service(archive.root());
    service.buildCacheInBackground().waitForFinished();
    qint64 second = QDateTime::currentSecsSinceEpoch();
    int note = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(archive.notePaths[note++ % archive.notePaths.size()]);
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(QDateTime::fromSecsSinceEpoch(++second), QFileDevice::FileModificationTime)) {
            state.SkipWithError("could not touch a note");
        }
        file.close();
        state.ResumeTiming();
        searchOnce(state, service);
    }
}
BENCHMARK(BM_WikiSearchAfterOneNoteChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
