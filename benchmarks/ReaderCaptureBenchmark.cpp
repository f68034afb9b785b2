#include "Reader/ReaderCapture.h"

#include <benchmark/benchmark.h>

namespace {

// A news page of about `bytes` bytes as sites send them: inline scripts and styles, navigation,
// a header, an aside and a footer around one article of headings, paragraphs with links, bold,
// italics, code and entities, lists and quotes.
QString articlePageOfSize(qsizetype bytes)
{
    QString chrome;
    chrome
        += QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta property=\"og:title\" content=\"A Long Read &amp; More\"><title>A Long Read</title>");
    for (int i = 0; i < 40; ++i) {
        chrome += QStringLiteral(
            "<script>window.analytics%1 = { track: function (e) { return e && e.id > 3 ? '<b>' : ''; } };"
            "</script><style>.c%1 { margin: 0 auto; padding: 4px }</style>\n")
                      .arg(i)
                      .repeated(20);
    }
    chrome += QStringLiteral("</head><body><header><nav>");
    for (int i = 0; i < 200; ++i) {
        chrome += QStringLiteral("<a href=\"/section/%1\">Section %1</a> ").arg(i);
    }
    chrome += QStringLiteral("</nav></header><aside><ul><li>Related</li><li>Popular</li></ul></aside><main><article>"
                             "<p class=\"byline\">By A. Writer</p><h1>A Long Read</h1>\n");
    QString article;
    for (int i = 0; article.size() + chrome.size() < bytes; ++i) {
        article
            += QStringLiteral("<h2 id=\"s%1\">Part %1</h2>\n"
                              "<p>It was the <strong>%1th</strong> morning &mdash; the river ran <em>quiet</em>, "
                              "and the <a href=\"https://example.com/story/%1?ref=body\" rel=\"noopener\">old mill</a> "
                              "stood where it always had. &ldquo;We&rsquo;ll see,&rdquo; she said&hellip; &#8212; "
                              "<code>run(%1)</code><br>Nothing&nbsp;more.</p>\n"
                              "<ul><li>First point</li><li class=\"x\">Second <b>point</b></li></ul>\n"
                              "<blockquote><p>Quoted words of part %1.</p></blockquote>\n"
                              "<figure><img src=\"/img/%1.jpg\" alt=\"\"><figcaption>Photo %1</figcaption></figure>\n"
                              "<!-- ad slot %1 --><div class=\"ad\"><span>Advertisement</span></div>\n")
                   .arg(i);
    }
    return chrome + article
        + QStringLiteral("</article></main><footer>&copy; 2026 Example News</footer></body></html>");
}

const QString& twoMegabytePage()
{
    static const QString page = articlePageOfSize(2 * 1024 * 1024);
    return page;
}

} // namespace

// The article's markdown from a whole 2 MB page, as a capture's worker makes it (goal: under
// 300 ms; the user waits for it).
static void BM_ReaderCaptureExtractBodyOfATwoMegabytePage(benchmark::State& state)
{
    const QString& page = twoMegabytePage();
    qsizetype markdown = 0;
    for (auto _ : state) {
        markdown = ReaderCapture::extractBody(page).size();
        benchmark::DoNotOptimize(markdown);
    }
    state.counters["pageMB"] = double(page.size()) / (1024 * 1024);
    state.counters["markdownMB"] = double(markdown) / (1024 * 1024);
}
BENCHMARK(BM_ReaderCaptureExtractBodyOfATwoMegabytePage)->Unit(benchmark::kMillisecond);

// The eighteen rewrites alone over the same 2 MB of HTML (no part of it removed first).
static void BM_ReaderCaptureHtmlToMarkdownOfATwoMegabytePage(benchmark::State& state)
{
    const QString& page = twoMegabytePage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReaderCapture::htmlToMarkdown(page));
    }
}
BENCHMARK(BM_ReaderCaptureHtmlToMarkdownOfATwoMegabytePage)->Unit(benchmark::kMillisecond);
