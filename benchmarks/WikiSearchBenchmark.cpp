// The keyword search over a large archive, side by side with `grep -r -i -F` over the same
// folder. Goal: a search over the unchanged archive, and a search after one note changed, each
// at most twice grep's time with the page cache warm. The first search of a process (reading
// and chunking every note) is reported as well.
//
// The corpus is generated once per run with a fixed seed into a temporary folder: 10,000 notes of
// 20 to 300 lines in 365 day folders, and 2,000 pages under wikis/. Run with
//   build/benchmarks/vs_benchmarks --benchmark_filter=WikiSearch
#include "QA/WikiSearchService.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int noteCount = 10'000;
constexpr int dayCount = 365;
constexpr int pageCount = 2'000;
// found in about one line in 200
const QString searchedWord = QStringLiteral("zeppelin");

const QStringList vocabulary{
    u"we"_qs,       u"should"_qs,   u"ship"_qs,     u"the"_qs,       u"release"_qs,  u"before"_qs,   u"friday"_qs,
    u"budget"_qs,   u"review"_qs,   u"customer"_qs, u"feedback"_qs,  u"roadmap"_qs,  u"design"_qs,   u"hiring"_qs,
    u"pipeline"_qs, u"latency"_qs,  u"numbers"_qs,  u"onboarding"_qs, u"meeting"_qs, u"follow"_qs,   u"up"_qs,
    u"with"_qs,     u"sam"_qs,      u"alex"_qs,     u"priya"_qs,     u"jordan"_qs,   u"contract"_qs, u"renewal"_qs,
    u"quarter"_qs,  u"launch"_qs,   u"metrics"_qs,  u"dashboard"_qs, u"okay"_qs,     u"yes"_qs,      u"think"_qs,
    u"maybe"_qs,    u"next"_qs,     u"week"_qs,     u"Acme"_qs,      u"Beta"_qs,     u"pricing"_qs,  u"migration"_qs,
};

struct Corpus {
    QTemporaryDir dir;
    QStringList notePaths;

    Corpus()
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
            QStringList lines{u"# Meeting "_qs + QString::number(n)};
            const int length = pick(20, 300);
            while (lines.size() < length) {
                lines.append(line());
            }
            const QString path = dir.filePath(day + u"/meeting-" + QString::number(n) + u".md");
            write(path, lines.join(u'\n'));
            notePaths.append(path);
        }
        const QStringList kinds{u"people"_qs, u"companies"_qs, u"topics"_qs, u"meetings"_qs};
        for (int n = 0; n < pageCount; ++n) {
            QStringList lines{u"---"_qs, u"title: Page "_qs + QString::number(n), u"---"_qs};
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

Corpus& corpus()
{
    static Corpus instance;
    return instance;
}

void searchOnce(benchmark::State& state, const WikiSearchService& service)
{
    const auto hits = service.searchMeetings(searchedWord, std::nullopt, 8);
    if (!hits || hits->isEmpty()) {
        state.SkipWithError("the search found nothing");
    }
    benchmark::DoNotOptimize(hits);
}

// The first search of a root reads and chunks every note. A root of its own (a link to the
// corpus) makes this a first search whatever ran before.
void BM_WikiSearchFirstSearch(benchmark::State& state)
{
    Corpus& archive = corpus();
    const QString link = archive.root() + u"-first";
    QFile::remove(link);
    QFile::link(archive.root(), link);
    for (auto _ : state) {
        searchOnce(state, WikiSearchService(link));
    }
    QFile::remove(link);
}
BENCHMARK(BM_WikiSearchFirstSearch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WikiSearchGrep(benchmark::State& state)
{
    Corpus& archive = corpus();
    auto grep = [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("grep"), {u"-r"_qs, u"-i"_qs, u"-F"_qs, u"-e"_qs, searchedWord, archive.root()});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("grep failed");
        }
    };
    grep();  // warms the page cache
    for (auto _ : state) {
        grep();
    }
}
BENCHMARK(BM_WikiSearchGrep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WikiSearchUnchangedArchive(benchmark::State& state)
{
    const WikiSearchService service(corpus().root());
    searchOnce(state, service);  // builds the cache
    for (auto _ : state) {
        searchOnce(state, service);
    }
}
BENCHMARK(BM_WikiSearchUnchangedArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WikiSearchAfterOneNoteChanged(benchmark::State& state)
{
    Corpus& archive = corpus();
    const WikiSearchService service(archive.root());
    searchOnce(state, service);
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

}  // namespace
