/*
 * Times the parser alone on a body made by repeating one section that mixes a heading, inline
 * markup, three bullet styles and a code fence. The body is built before the timed loop.
 */
#include "Indexing/MarkdownBlockParser.h"

#include <benchmark/benchmark.h>

// The dossier page parses its whole body on every redraw: a 1 MB body should take under 20 ms.
static void BM_MarkdownBlockParserParsesOneMegabyteBody(benchmark::State& state)
{
    const QString section
        = QStringLiteral("## Meetings with Dana\n"
                         "Dana leads the **platform** team and met us about the [[Quarterly Review]] twice.\n"
                         "She asked for the numbers by Friday.\n\n"
                         "- Owns the release train\n"
                         "* Prefers written updates\n"
                         "\u2022 Based in Zürich\n\n"
                         "```\nlet total = 42\n```\n\n");
    QString body;
    // QString stores two bytes per UTF-16 unit, so the loop stops at the first whole section
    // reaching 524,288 units; the throughput below counts the same way.
    while (body.size() * 2 < 1024 * 1024) {
        body += section;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(MarkdownBlockParser::parse(body));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size() * 2);
}
BENCHMARK(BM_MarkdownBlockParserParsesOneMegabyteBody)->Unit(benchmark::kMillisecond);
