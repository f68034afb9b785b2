/*
 * Builds one fixed Markdown answer in memory, then times parsing it into blocks and styling each
 * block's inline text. The answer is made before the timed loop and the citation count after it,
 * so neither adds to the reported time.
 */
#include "MainWindow/QAAnswerCitations.h"
#include "MainWindow/QAMarkdownBlock.h"

#include <benchmark/benchmark.h>

// An answer streams in piece by piece and is split, rewritten and styled again on every piece:
// one pass over a 6,000-character answer with 40 citations should stay well under 2 ms.
static QString longAnswerWithCitations()
{
    QString answer = QStringLiteral("# Where the roadmap stands\n\n");
    for (int section = 0; section < 20; ++section) {
        answer += QStringLiteral("## Part %1\n\n").arg(section + 1);
        // %2 stands twice, so one arg fills both the file name and the person: section 0 gives
        // `2024-05-01/standup-0.md`:3-9 and [[Person Number 0]].
        answer
            += QStringLiteral("The team **agreed** on the _next steps_ in `2024-05-%1/standup-%2.md`:%3-%4 and asked "
                              "[[Person Number %2]] to follow up with the owners before the review.\n")
                   .arg(section % 28 + 1, 2, 10, QLatin1Char('0'))
                   .arg(section)
                   .arg(section + 3)
                   .arg(section + 9);
        answer += QStringLiteral("- Owner: the *platform* group, with `code` and words to read\n");
    }
    answer += QStringLiteral("\n1. Decide on the budget by Friday; keep the draft short\n");
    answer += QStringLiteral(
        "> Quote from the call, with no reference at all but some words to read.\n\n```\nsome code\n```\n\n");
    // The text is still under 6,000 characters here, so the cut below falls in this padding and
    // the citations stay whole.
    while (answer.size() < 6000) {
        answer += QStringLiteral("More plain words of the answer, without any reference. ");
    }
    return answer.left(6000);
}

static void BM_AskPanelAnswerRendering(benchmark::State& state)
{
    const QString answer = longAnswerWithCitations();
    qsizetype htmlBytes = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter shows one pass and not the sum.
        htmlBytes = 0;
        for (const QAMarkdownBlock& block : QAMarkdownBlock::parse(answer)) {
            if (const QString* span = block.inlineText()) {
                htmlBytes += QAAnswerCitations::styledSpan(*span).size();
            }
        }
        benchmark::DoNotOptimize(htmlBytes);
    }
    state.counters["answer_chars"] = double(answer.size());
    // Counted in the rewritten text, so a citation not turned into a link lowers the figure.
    state.counters["citations"] = double(QAAnswerCitations::preprocess(answer).count(QStringLiteral("](vq://")));
    state.counters["html_chars"] = double(htmlBytes);
}
BENCHMARK(BM_AskPanelAnswerRendering)->Unit(benchmark::kMicrosecond);
