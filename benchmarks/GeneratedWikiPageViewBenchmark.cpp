/*
 * Opens one block of a long page in a visible view and measures what inserting a single character
 * costs, layout included. Each iteration delivers the posted layout and deletion events itself
 * instead of running the event loop, so that work falls inside the sample. The samples are timed
 * by hand and reported as median and largest value. One view serves the whole run, so the edited
 * block grows by a character per iteration.
 */
#include "BenchmarkApplication.h"
#include "UI/MainWindow/BlockKeyboardTextEditor.h"
#include "UI/MainWindow/GeneratedWikiPageView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// One keystroke in a block of a 300-block generated page: the editor's text written back into the
// draft body, the autosave rescheduled, the header and body brought up to date and the page laid
// out again. Goal: under 10 ms per keystroke.
static QString threeHundredBlockBody()
{
    QStringList blocks;
    // Each turn adds a heading, a paragraph and a list item, so 100 turns give exactly 300 blocks.
    for (int i = 0; blocks.size() < 300; ++i) {
        blocks << QStringLiteral("## Section %1").arg(i)
               << QStringLiteral(
                      "Paragraph %1 about *anvils* and [[Acme Corp]] with a few more words to wrap the line.")
                      .arg(i)
               << QStringLiteral("- item %1 of a list").arg(i);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

static void BM_GeneratedWikiPageViewKeystroke(benchmark::State& state)
{
    benchmarkApplication();
    // Widgets need a QApplication; a plain core application ends the benchmark here, before the
    // view is made.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    GeneratedWikiPage page;
    page.url = QStringLiteral("/tmp/benchmark-page.md");
    page.title = QStringLiteral("Benchmark");
    page.type = QStringLiteral("concept");
    page.body = threeHundredBlockBody();
    GeneratedWikiPageView view(page);
    view.onSave
        = [](const GeneratedWikiPage&, const QString&) -> std::expected<void, MeetingWindowStateError> { return {}; };
    view.resize(960, 900);
    view.show();
    // The condition never holds, so this runs events for the full 300 ms and lets the window
    // settle.
    runEventsUntil([] { return false; }, 300);
    // Index 151 is 50 * 3 + 1, the paragraph of section 50 in the middle of the page.
    view.state().startEditingBlock(151, view.state().blocks().at(151).raw);
    QCoreApplication::sendPostedEvents();
    BlockKeyboardTextEditor* editor = view.editor();
    if (editor == nullptr) {
        state.SkipWithError("the editor did not open");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        editor->textView()->insertPlainText(QStringLiteral("x"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Objects given to deleteLater would otherwise pile up between iterations, as no event
        // loop runs here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    // With 300 samples this is index 150, the upper of the two middle values.
    state.counters["median_ms"] = samples.empty() ? 0.0 : samples[samples.size() / 2];
    state.counters["max_ms"] = samples.empty() ? 0.0 : samples.back();
    state.counters["blocks"] = double(view.state().blocks().size());
}
BENCHMARK(BM_GeneratedWikiPageViewKeystroke)->Unit(benchmark::kMillisecond)->Iterations(300);
