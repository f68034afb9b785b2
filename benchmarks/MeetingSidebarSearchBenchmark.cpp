/*
 * Measures the sidebar's search path without real key events: a synthetic input is built once,
 * then each search text is turned into rows and handed to the list model. Both benchmarks share
 * one runner and differ only in whether a list view is passed in to be laid out as well. The
 * archive paths are only strings in the input; no files are created for them here.
 */
#include "BenchmarkApplication.h"
#include "MainWindow/MeetingSidebarListModel.h"
#include "MainWindow/MeetingSidebarRows.h"
#include "UI/MainWindow/MeetingSidebarList.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

// The sidebar while the user types into "Search library": for every keystroke the filters, the
// rows and the list model's update, over 10,000 notes (365 day folders), 3,000 pages in the six
// 2vo Vorez folders (all expanded) and 200 tables in 20 bases (all expanded). The typing is
// "standup 4" letter by letter and then erased again letter by letter, so that the lists grow back
// to their full length. Goal: at most 16 ms per keystroke. A second run adds the list view's
// layout of the new rows (with a display). The argument is the number of notes: 10,000, 50,000 or
// 100,000.
namespace {

MeetingSidebarRows::Input sidebarSearchInput(int notes)
{
    MeetingSidebarRows::Input input;
    const QDate first(2024, 1, 1);
    // Maps a day to its position in historyGroups. A position stays valid when appending moves the
    // groups in memory, which a pointer would not.
    QHash<QString, qsizetype> dayGroups;
    for (int i = 0; i < notes; ++i) {
        // Days run from newest to oldest: note 0 falls on 2024-12-30, note 364 on 2024-01-01, and
        // note 365 is back on 2024-12-30.
        const QString day = first.addDays(364 - i % 365).toString(QStringLiteral("yyyy-MM-dd"));
        auto found = dayGroups.constFind(day);
        if (found == dayGroups.cend()) {
            // The size is read before the append, so it is the index the new group is about to
            // get.
            found = dayGroups.insert(day, input.historyGroups.size());
            input.historyGroups.append({ day, {} });
        }
        MeetingHistoryEntry entry;
        entry.fileURL = QStringLiteral("/archive/") + day + QStringLiteral("/meeting-%1.md").arg(i);
        entry.id = entry.fileURL;
        entry.name = (i % 3 == 0 ? QStringLiteral("Standup %1 with the Platform team")
                                 : QStringLiteral("Customer call %1 about Renewals"))
                         .arg(i);
        entry.dateFolder = day;
        input.historyGroups[*found].entries.append(entry);
    }
    // These groups come after the day groups, so the positions recorded above still hold. The
    // group's label also serves as its tables' dateFolder and later as the key that expands it.
    for (int base = 0; base < 20; ++base) {
        MeetingHistory::Group group { QStringLiteral("Airtable: Base %1").arg(base), {} };
        for (int table = 0; table < 10; ++table) {
            MeetingHistoryEntry entry;
            entry.name = QStringLiteral("Table %1").arg(table);
            entry.fileURL = QStringLiteral("/archive/Airtable/Base %1/Table %2.csv").arg(base).arg(table);
            entry.id = entry.fileURL;
            entry.dateFolder = group.date;
            entry.sourceKind = MeetingHistoryEntry::SourceKind::airtable(QStringLiteral("Base %1").arg(base));
            group.entries.append(entry);
        }
        input.historyGroups.append(group);
    }
    const QStringList slugs { QStringLiteral("meetings"), QStringLiteral("people"), QStringLiteral("companies"),
        QStringLiteral("concepts"), QStringLiteral("topics"), QStringLiteral("claims") };
    for (const QString& slug : slugs) {
        GeneratedWikiSidebarFolder folder { slug, slug, QStringLiteral("folder"), {} };
        for (int i = 0; i < 500; ++i) {
            folder.items.append({ QStringLiteral("Page %1 of %2").arg(i).arg(slug), QStringLiteral("person"),
                QStringLiteral("/archive/wikis/") + slug + QStringLiteral("/page-%1.md").arg(i) });
        }
        input.generatedWikiFolders.append(folder);
    }
    input.kinds = { { IndexKind::people(), QStringLiteral("People"), QStringLiteral("person.3") } };
    input.indexItems = { { IndexKind::people(), {} } };
    return input;
}

// Gives 18 texts for the nine characters: "s" up to "standup 4", then "standup " back down to the
// empty text. Ending there means each pass starts from the unfiltered list again.
QStringList sidebarKeystrokes()
{
    const QString typed = QStringLiteral("standup 4");
    QStringList texts;
    for (qsizetype i = 1; i <= typed.size(); ++i) {
        texts << typed.left(i);
    }
    for (qsizetype i = typed.size() - 1; i >= 0; --i) {
        texts << typed.left(i);
    }
    return texts;
}

MeetingSidebarViewState sidebarAllExpanded(const MeetingSidebarRows::Input& input)
{
    MeetingSidebarViewState view;
    view.expandedLibraryFolders = { MeetingSidebarRows::wikiID, MeetingSidebarRows::airtableID };
    for (const auto& folder : input.generatedWikiFolders) {
        view.expandedWikiFolders.insert(folder.slug);
    }
    // Takes the label of every history group, so the day names go into the set along with the
    // Airtable ones.
    for (const auto& group : input.historyGroups) {
        view.expandedAirtableFolders.insert(group.date);
    }
    return view;
}

// Runs the keystroke texts against the model and reports the mean and worst time. With a null
// view, only the filtering, row building and model update are timed.
void runSidebarKeystrokes(benchmark::State& state, MeetingSidebarListModel& model, MeetingSidebarListView* view)
{
    const MeetingSidebarRows::Input input = sidebarSearchInput(int(state.range(0)));
    MeetingSidebarViewState viewState = sidebarAllExpanded(input);
    const QStringList keystrokes = sidebarKeystrokes();
    // The full list is in place before timing starts, so the first keystroke is measured as a
    // change from it and not as the filling of an empty model.
    model.setRows(MeetingSidebarRows::list(input, viewState));
    // kept between keystrokes, as the sidebar keeps it
    MeetingSidebarViewFilters::NoteSearchMemo memo;
    qint64 totalNs = 0;
    qint64 worstNs = 0;
    qint64 strokes = 0;
    for (auto _ : state) {
        for (const QString& text : keystrokes) {
            // Each keystroke has its own timer because the library's figure covers a whole pass of
            // 18 and would hide a single slow one.
            QElapsedTimer timer;
            timer.start();
            viewState.searchText = text;
            model.setRows(MeetingSidebarRows::list(input, viewState, &memo));
            if (view != nullptr) {
                // Qt would otherwise put the layout off until the event loop runs, outside the
                // measured time.
                view->doItemsLayout();
            }
            const qint64 spent = timer.nsecsElapsed();
            totalNs += spent;
            worstNs = std::max(worstNs, spent);
            ++strokes;
        }
    }
    // Three passes of 18 texts make 54 strokes, and the nanoseconds are divided by 1e6 to get
    // milliseconds.
    state.counters["ms_per_keystroke"] = double(totalNs) / 1e6 / double(strokes);
    state.counters["ms_worst_keystroke"] = double(worstNs) / 1e6;
    // Uses a fresh view state with no search text set, so the count does not depend on what the
    // loop left behind. It is built after the timed loop.
    state.counters["rows_unfiltered"] = double(MeetingSidebarRows::build(input, sidebarAllExpanded(input)).size());
}

} // namespace

static void BM_MeetingSidebarSearchKeystroke(benchmark::State& state)
{
    benchmarkApplication();
    MeetingSidebarListModel model;
    runSidebarKeystrokes(state, model, nullptr);
}
BENCHMARK(BM_MeetingSidebarSearchKeystroke)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

static void BM_MeetingSidebarSearchKeystrokeWithListLayout(benchmark::State& state)
{
    benchmarkApplication();
    // Widgets need a QApplication. With only a core application the benchmark is skipped before a
    // view is made.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    // Declared before the view that refers to it, so it is destroyed after it.
    MeetingSidebarListModel model;
    MeetingSidebarListView view(model);
    view.resize(220, 700);
    view.show();
    // Handles the events pending from showing the view before the keystrokes are timed.
    QCoreApplication::processEvents();
    runSidebarKeystrokes(state, model, &view);
}
BENCHMARK(BM_MeetingSidebarSearchKeystrokeWithListLayout)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
