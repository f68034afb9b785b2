// Saving a web article as a reader note: the text steps one by one, then whole captures against a
// loopback server. The fixtures hold no web page, so every page here is a small synthetic one.
#include "Reader/ReaderCapture.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/FutureCallback.h"

#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/LocalHttpServer.h"
#include "support/PinnedNoteDates.h"
#include "support/ScopedTimeZone.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using Capture = ::ReaderCapture;

namespace readertest {

namespace {

// Puts quotes around a present text so that leading or trailing spaces show up in a failure
// message, and keeps an empty string (two quotes) apart from an absent one ("none").
std::string show(const std::optional<QString>& text)
{
    return text ? "\"" + text->toStdString() + "\"" : std::string("none");
}

// A page with everything a capture leaves out around its article.
const QByteArray articlePage = "<!DOCTYPE html>\n<html><head><title>Fallback title</title>\n"
                               "<meta property=\"og:title\" content=\"Quiet Rivers &amp; Loud Seas\">\n"
                               "<style>p { color: red; }</style><script>var s = \"<p>not this</p>\";</script></head>\n"
                               "<body><header><nav><a href=\"/\">Home</a></nav></header>\n"
                               "<article><p class=\"byline\">By Someone</p>\n<h1>Quiet Rivers</h1>\n"
                               "<p>The <strong>first</strong> paragraph, with a <a href=\"/more\">link</a>.</p>\n"
                               "<!-- an ad slot --><ul><li>one</li><li>two</li></ul>\n"
                               "</article><footer>&copy; 2026</footer></body></html>\n";

// What `Capture::extractBody` must make of `articlePage`, so the two have to change together. The
// byline is gone because it stands before the first h1, and the nav and footer because they lie
// outside the article. The heading "Quiet Rivers" differs on purpose from the og:title "Quiet
// Rivers & Loud Seas", which lets the tests tell the note's title from the article's own heading.
const QString articleMarkdown
    = QStringLiteral("# Quiet Rivers\n\nThe **first** paragraph, with a [link](/more).\n\n- one\n- two");

// One finished capture: either `result` is set and `error` is empty, or `result` is empty and
// `error` holds the text a user would read.
struct Outcome {
    std::optional<Capture::Result> result;
    QString error;
};

} // namespace

// Inside this namespace the plain name `ReaderCapture` means this fixture and hides the class
// under test, which is why the tests reach that class through the global alias `Capture`.
// GoogleTest builds a new fixture for each test, so each starts with an empty archive and a server
// that has seen no requests.
class ReaderCapture : public ::testing::Test {
protected:
    // The formatter and the clock are set through static functions and outlive the fixture object,
    // so whatever is set here has to be taken back in the destructor. The clock lambda needs no
    // capture because `savedAt` is a static member.
    ReaderCapture()
    {
        MeetingMarkdownWriter::setDateFormatter(pinnedNoteDateFormatter());
        Capture::Testing::setClock([] { return savedAt; });
    }
    // Clears the clock, the timeouts and the formatter even for tests that never touched the
    // timeouts. Without this, the short bounds of the two timeout tests would carry over into
    // whichever test runs next in the same process.
    ~ReaderCapture() override
    {
        Capture::Testing::setClock({});
        Capture::Testing::setTimeouts(0, 0);
        MeetingMarkdownWriter::setDateFormatter(std::nullopt);
    }

    // Runs one capture to its end, turning the event loop while it waits, and folds success and
    // failure into an `Outcome`. It uses EXPECT rather than ASSERT because GoogleTest's ASSERT
    // macros need a function returning void.
    Outcome capture(const QString& address)
    {
        QFuture<Capture::Result> future = Capture::capture(address, root());
        EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }, std::chrono::seconds(30)))
            << "the capture did not finish";
        std::exception_ptr error;
        Outcome outcome;
        // `outcomeOf` gives an empty optional and fills `error` when the capture failed. On
        // success `error` stays null and the text in the outcome stays empty.
        outcome.result = FutureCallback::outcomeOf(future, error);
        if (error) {
            outcome.error = Capture::errorDescription(error);
        }
        return outcome;
    }

    QString root() const { return archive.path(); }
    // The day folder of `savedAt` in the pinned zone: a day behind its UTC date.
    QString dayFolder() const { return root() + QStringLiteral("/Reads/2026-03-04"); }
    // Means something only while no capture in the same test has succeeded, since the first saved
    // note creates "Reads". A plain file of that name counts as well, because `exists` does not
    // ask for a folder.
    bool wroteNothing() const { return !QFileInfo::exists(root() + QStringLiteral("/Reads")); }

    // 2026-03-05 02:30 UTC is still 4 March in New York.
    static inline const QDateTime savedAt = QDateTime(QDate(2026, 3, 5), QTime(2, 30), Qt::UTC);
    // Makes local time differ from UTC. New York is at UTC-5 on this date, so 02:30 on 5 March
    // becomes 21:30 on 4 March: the day folder and the "saved" line show the 4th while the
    // "fetched" field shows the 5th.
    ScopedTimeZone zone { "America/New_York" };
    QTemporaryDir archive;
    LocalHttpServer server;
};

// ---------------------------------------------------------------------------------------------
// Text steps

TEST_F(ReaderCapture, NormalizesTheTypedAddress)
{
    // An empty `fetched` means the address is refused. Blank input and a space inside the host are
    // refused, while white space around the address is merely trimmed.
    const struct {
        const char* typed;
        std::optional<QString> fetched;
    } cases[] = {
        { "example.com/a", QStringLiteral("https://example.com/a") },
        { "  http://example.com/p?q=1 \n", QStringLiteral("http://example.com/p?q=1") },
        // the scheme test ignores case, so nothing is put in front
        { "HTTPS://x.y", QStringLiteral("https://x.y") },
        { "Http://x.y/Path", QStringLiteral("http://x.y/Path") },
        { "  ", std::nullopt },
        { "", std::nullopt },
        { "http://exa mple.com/", std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> url = Capture::normalizeURL(QString::fromUtf8(c.typed));
        const std::optional<QString> text = url ? std::optional(url->toString()) : std::nullopt;
        EXPECT_EQ(text, c.fetched) << c.typed << " gave " << show(text);
    }
}

// In "&amp;lt;" the ampersand row leaves "&lt;", which a later row turns into "<". In "&amp;amp;"
// the same row leaves "&amp;" and does not look at its own output again. Moving the ampersand row
// to the end would change the first result.
TEST_F(ReaderCapture, DecodesEntitiesOneTableRowAfterTheOther)
{
    // The numeric rows sit at the edges of what is a character. 0xD800 and 57343 (0xDFFF) are the
    // ends of the surrogate range and 1114112 is 0x110000, one past the last code point, so these
    // stay as typed. 4294967295 still fits in 32 bits and stays too, whereas 0x100000000 does not
    // fit and becomes U+FFFD. Names and the "x" of a hexadecimal reference are matched by case,
    // and a reference without its semicolon is left alone.
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        // the ampersand row runs first, and each row is a single pass
        { "&amp;lt;", "<" },
        { "&amp;amp;", "&amp;" },
        { "&amp;amp;amp;", "&amp;amp;" },
        { "&lt;b&gt; &quot;q&quot; &apos;a&#39; &nbsp;x", "<b> \"q\" 'a'  x" },
        { "&mdash;&ndash;&hellip;&rsquo;&lsquo;&rdquo;&ldquo;", "\u2014\u2013\u2026''\"\"" },
        { "&copy; &reg; &trade;", "\u00a9 \u00ae \u2122" },
        { "&AMP; &Lt;", "&AMP; &Lt;" },
        { "&#8217; &#x2019; &#x1F600;", "\u2019 \u2019 \U0001F600" },
        { "&#X2019;", "&#X2019;" },
        { "&#xD800; &#57343; &#1114112; &#4294967295;", "&#xD800; &#57343; &#1114112; &#4294967295;" },
        // no NUL character and no overflow to NUL: both become the replacement character
        { "a&#0;b&#x0000;c", "a\uFFFDb\uFFFDc" },
        { "&#99999999999;|&#x100000000;", "\uFFFD|\uFFFD" },
        { "&#65;&#x42;&#67", "AB&#67" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Capture::decodeEntities(QString::fromUtf8(c.text)).toStdString(), std::string(c.decoded)) << c.text;
    }
}

// The og:title wins over the title element even when it comes later in the page, and an empty
// title element counts as no title. The value ends at the first quote of either kind, whichever
// one opened it, so "Don't stop" gives "Don" and 'Say "hi"' gives "Say " with its trailing space.
TEST_F(ReaderCapture, PicksTheTitle)
{
    const struct {
        const char* html;
        std::optional<QString> title;
    } cases[] = {
        { "<title>Element</title><meta property=\"og:title\" content=\"Open Graph\">", QStringLiteral("Open Graph") },
        { "<META PROPERTY='og:title' CONTENT='Capitals'>", QStringLiteral("Capitals") },
        // content before property is not recognised
        { "<meta content=\"Reversed\" property=\"og:title\"><title>The element</title>",
            QStringLiteral("The element") },
        // a quote inside the og:title ends it
        { "<meta property=\"og:title\" content=\"Don't stop\">", QStringLiteral("Don") },
        { "<meta property=\"og:title\" content='Say \"hi\"'>", QStringLiteral("Say ") },
        // entities decoded, nothing trimmed
        { "<title lang=\"en\">  A &amp;lt; B &#8211; C \n</title>", QStringLiteral("  A < B \u2013 C \n") },
        { "<title></title><p>no title</p>", std::nullopt },
        { "<h1>Only a heading</h1>", std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<QString> title = Capture::extractTitle(QString::fromUtf8(c.html));
        EXPECT_EQ(title, c.title) << c.html << " gave " << show(title);
    }
}

// The article is tried first, then main, then body, then the whole input, and the chosen part
// comes back already converted to Markdown. The search for these parts and for the first h1
// ignores case, but heading conversion does not: with an upper-case H1 the byline is still cut,
// yet the title is left as plain text, hence "TitleText".
TEST_F(ReaderCapture, TakesTheArticlePartOfThePage)
{
    // In the nested aside, the block runs from the first opening tag to the first closing tag and
    // takes "a" and "b" with it. "tail" remains, and the closing tag left over is stripped like
    // any other tag. The last row leaves an empty string, the situation in which a whole capture
    // reports that it found no article content.
    const struct {
        const char* html;
        const char* markdown;
    } cases[] = {
        { "<body><p>Body text</p><article><p>Article text</p></article><p>More body</p></body>", "Article text" },
        // the article wins even when main comes first
        { "<main><p>Main text</p></main><article><p>Article text</p></article>", "Article text" },
        { "<MAIN><p>Main text</p></MAIN>", "Main text" },
        { "<html><body class=\"x\"><p>Body only</p></body></html>", "Body only" },
        { "<p>No body at all</p>", "No body at all" },
        // a byline before the first h1 is dropped
        { "<article><p>By Someone</p><H1>Title</H1><p>Text</p></article>", "TitleText" },
        { "<article><p>By Someone</p><h1 id=\"t\">Title</h1><p>Text</p></article>", "# Title\n\nText" },
        // upper-case tags are no markdown headings; their text stays
        { "<article><H2>Loud</H2>\n<p>Text</p></article>", "Loud\nText" },
        { "<body><nav>Menu</nav><header>Top</header><aside>Side</aside><footer>Bottom</footer>"
          "<noscript>Enable</noscript><p>Kept</p><!-- note\n --></body>",
            "Kept" },
        // the shortest block: a nested aside ends the block at its own closing tag
        { "<body><aside>a<aside>b</aside>tail</aside></body>", "tail" },
        // upper-case blocks stay
        { "<body><SCRIPT>code()</SCRIPT><p>Text</p></body>", "code()Text" },
        { "<body><script src=\"a.js\"></script><img src=\"a.png\"><script>run()</script><img src=b.png /></body>", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Capture::extractBody(QString::fromUtf8(c.html)).toStdString(), std::string(c.markdown)) << c.html;
    }
    // Checks the shared page on its own here, so that a failing whole capture can be told apart
    // from a failing conversion.
    EXPECT_EQ(Capture::extractBody(QString::fromUtf8(articlePage)), articleMarkdown);
}

// Tags are stripped before entities are decoded, so "&lt;tag&gt;" survives as visible text instead
// of being removed as a tag. Case matters unevenly: "</P>", "</LI>" and "</CODE>" are converted,
// while "<BR>" and "<CODE>" are just stripped, which is why "<CODE>g</CODE>" leaves a single
// backtick.
TEST_F(ReaderCapture, TurnsHtmlIntoMarkdown)
{
    // In "1 <> 2 < 3 <<x>y" the pair "<>" has nothing inside and stays. The tag then starts at the
    // "<" after the 2 and runs to the next ">", taking "< 3 <<x>" away as one piece and leaving "1
    // <> 2 y". The link rows show that the scheme is judged after entities are decoded, ignoring
    // case, leading space and a tab in the middle: "jav&#x61;script:" counts as "javascript:",
    // whereas "javascript-guide.html" has no such scheme and keeps its link.
    const struct {
        const char* html;
        const char* markdown;
    } cases[] = {
        { "<h1>One</h1><h2 class=\"s\">Two</h2><h3>Three</h3><h4>4</h4><h5>5</h5><h6>6</h6>",
            "# One\n\n## Two\n\n### Three\n\n#### 4\n\n##### 5\n\n###### 6" },
        { "<p>First</p><P>Second</P>Third", "First\n\nSecond\n\nThird" },
        { "a<br>b<br/>c<br />d<BR>e", "a\nb\nc\nde" },
        { "<ul><li>one</li><li class=\"x\">two</LI></ul>", "- one\n- two" },
        { "<blockquote cite=\"x\">Quoted</blockquote>After", "> Quoted\n\nAfter" },
        { "<strong>s</strong> <b>b</b> <em>e</em> <i>i</i>", "**s** **b** *e* *i*" },
        { "<code>f()</code> <CODE>g</CODE>", "`f()` g`" },
        { "<a href=\"https://x.test/u\"><b>x</b></a>", "[**x**](https://x.test/u)" },
        { "<a class=\"k\" href='/relative' title=\"t\">rel</a>", "[rel](/relative)" },
        { "<div class=\"c\"><span>text</span><img src=\"p.png\"><table><tr><td>cell</td></tr></table></div>",
            "textcell" },
        { "&lt;tag&gt; &amp; &#8217;&#x2019;", "<tag> & \u2019\u2019" },
        // a tag runs from a "<" to the next ">" with something between
        { "1 <> 2 < 3 <<x>y", "1 <> 2 y" },
        { "a < b", "a < b" },
        { "a &nbsp; &nbsp; b", "a b" },
        // links that would run code or open local files keep only their label
        { "<a href=\"javascript:alert(1)\">click</a>", "click" },
        { "<a href=\" JavaScript:alert(1)\">a</a> <a href=\"VBSCRIPT:x\">b</a>", "a b" },
        { "<a href=\"data:text/html,<x>\">d</a> <a href='file:///etc/passwd'>f</a>", "d f" },
        { "<a href=\"jav&#x61;script:x\">e</a> <a href=\"java&#9;script:x\">t</a>", "e t" },
        { "<a href=\"mailto:a@b.test\">m</a> <a href=\"javascript-guide.html\">g</a>",
            "[m](mailto:a@b.test) [g](javascript-guide.html)" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Capture::htmlToMarkdown(QString::fromUtf8(c.html)).toStdString(), std::string(c.markdown)) << c.html;
    }
}

// Runs of spaces and tabs shrink to one space, blanks after a line feed go, three or more line
// feeds become two, and the ends are trimmed. In "a \n\n\n b" the space before the line feeds
// stays, the three feeds become two and the space before "b" goes, giving "a \n\nb".
TEST_F(ReaderCapture, CollapsesWhitespace)
{
    const struct {
        const char* text;
        const char* collapsed;
    } cases[] = {
        { "  a \t \t b  ", "a b" },
        { "a\n \t b", "a\nb" },
        { "a\tb c", "a b c" },
        { "a\n\n\n\n\nb", "a\n\nb" },
        // spaces before a line feed stay
        { "a  \nb", "a \nb" },
        { "a \n\n\n b", "a \n\nb" },
        { "\n\n x \n\n", "x" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Capture::collapseWhitespace(QString::fromUtf8(c.text)).toStdString(), std::string(c.collapsed))
            << c.text;
    }
}

// The choice falls on the input as a whole: a single byte that breaks UTF-8 makes all of it
// Latin-1. In C3 A9 A9 the first two bytes would be a valid "é", but the stray third turns the
// result into three separate characters.
TEST_F(ReaderCapture, DecodesUtf8ElseLatin1AndNeverKeepsNul)
{
    EXPECT_EQ(Capture::decodeHTML(QByteArray("caf\xc3\xa9")), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(Capture::decodeHTML(QByteArray("caf\xe9 cr\xe8me")), QStringLiteral("caf\u00e9 cr\u00e8me"));
    // a lone continuation byte or a truncated sequence is no UTF-8
    EXPECT_EQ(Capture::decodeHTML(QByteArray("\xc3\xa9\xa9")), QStringLiteral("\u00c3\u00a9\u00a9"));
    // The length is passed because the constructor would otherwise take the literal as a C string
    // and stop at the NUL, leaving just "a".
    EXPECT_EQ(Capture::decodeHTML(QByteArray("a\0b", 3)), QStringLiteral("a\uFFFDb"));
}

// "Привет мир" in windows-1251, KOI8-R and UTF-16.
const QByteArray privetCp1251 = "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0";
// Both encodings keep Cyrillic letters in the same upper range of bytes, so reading one as the
// other gives wrong letters instead of an error. This lets the cases below show which declaration
// was obeyed.
const QByteArray privetKoi8 = "\xf0\xd2\xc9\xd7\xc5\xd4 \xcd\xc9\xd2";
const QString privet = QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440");

// The order is byte order mark, then header, then a meta tag near the start, then the guess
// between UTF-8 and Latin-1. An unknown charset name, or declared UTF-8 that does not hold, also
// ends at that guess.
TEST_F(ReaderCapture, HonoursTheByteOrderMarkThenTheDeclaredCharset)
{
    QByteArray utf16le("\xff\xfe");
    // Writes each unit with its low byte first, as the mark FF FE announces: U+041F becomes 1F 04.
    for (const char16_t c : privet.toStdU16String()) {
        utf16le += char(c & 0xff);
        utf16le += char(c >> 8);
    }
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray contentType;
        QString decoded;
    };
    // Meta tags stay in the decoded text; just the byte order mark is dropped. In the row with
    // 1024 spaces the tag begins right after the searched part. Had it been found, the byte E9
    // would have become a Cyrillic letter, so the expected "é" proves that it was not.
    const Case cases[] = {
        { "header", privetCp1251, "text/html; charset=windows-1251", privet },
        { "header, quoted, upper case", privetCp1251, "text/html; Charset=\"WINDOWS-1251\"", privet },
        { "meta charset", "<meta charset=\"windows-1251\">" + privetCp1251, {},
            QStringLiteral("<meta charset=\"windows-1251\">") + privet },
        { "meta http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">" + privetKoi8,
            {}, QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">") + privet },
        { "the header wins over the meta tag", "<meta charset=koi8-r>" + privetCp1251,
            "text/html; charset=windows-1251", QStringLiteral("<meta charset=koi8-r>") + privet },
        { "a UTF-8 mark wins over the header", "\xef\xbb\xbf" + privet.toUtf8(), "text/html; charset=windows-1251",
            privet },
        { "a UTF-16 mark", utf16le, {}, privet },
        { "a charset nobody knows: UTF-8, else Latin-1", "caf\xe9", "text/html; charset=x-no-such",
            QStringLiteral("caf\u00e9") },
        { "a meta tag past the first 1024 bytes is not looked for",
            QByteArray(1024, ' ') + "<meta charset=windows-1251>\xe9", {},
            QString(1024, u' ') + QStringLiteral("<meta charset=windows-1251>\u00e9") },
        { "declared UTF-8 that is not: Latin-1", "caf\xe9", "text/html; charset=utf-8", QStringLiteral("caf\u00e9") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Capture::decodeHTML(c.body, c.contentType), c.decoded) << c.what;
    }
}

// The charset has to reach the title and the body alike, since both are cut from the decoded page.
// The note itself is written as UTF-8, whatever the page used.
TEST_F(ReaderCapture, SavesAPageInTheCharsetItsHeaderDeclares)
{
    LocalHttpServer::Route route = LocalHttpServer::Route::reply(
        200, "<title>" + privetCp1251 + "</title><article><p>" + privetCp1251 + "</p></article>");
    route.headers = { { "Content-Type", "text/html; charset=windows-1251" } };
    server.setRoute(QStringLiteral("/ru"), route);

    const Outcome outcome = capture(server.baseAddress() + QStringLiteral("/ru"));

    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    EXPECT_EQ(outcome.result->title, privet);
    EXPECT_TRUE(QString::fromUtf8(fileContents(outcome.result->fileURL))
                    .contains(QStringLiteral("## Article\n\n") + privet + u'\n'));
}

TEST_F(ReaderCapture, APageThatSendsNothingEndsWithItsOwnReason)
{
    // The first bound limits the silence between bytes, the second the whole fetch, both in
    // milliseconds. The second is set far away so that just the first can end this capture.
    Capture::Testing::setTimeouts(2000, 60'000);
    LocalHttpServer::Route route = LocalHttpServer::Route::reply(200, articlePage);
    route.stallAfter = 0;
    server.setRoute(QStringLiteral("/stall"), route);

    const Outcome outcome = capture(server.baseAddress() + QStringLiteral("/stall"));

    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error, QStringLiteral("The page did not answer within 2 seconds."));
    EXPECT_TRUE(wroteNothing());
}

// The reverse of the test before: bytes keep arriving, so the bound on silence never runs out and
// the bound on the whole fetch has to end the capture. The 1500 milliseconds appear as "2 seconds"
// in the message, which speaks in whole seconds.
TEST_F(ReaderCapture, APageThatTricklesEndsAtTheBoundOfTheWholeFetch)
{
    Capture::Testing::setTimeouts(60'000, 1500);
    LocalHttpServer::Route route = LocalHttpServer::Route::reply(200, articlePage);
    route.stallAfter = 10;
    server.setRoute(QStringLiteral("/trickle"), route);
    QTimer trickle;
    // Lets one held byte go at each tick, which happens while `capture` turns the event loop. The
    // page has more than 400 bytes and would need over 40 seconds at this pace.
    QObject::connect(&trickle, &QTimer::timeout, [this] { server.sendStalled(1); });
    trickle.start(100); // far more bytes than the page has would take far longer than the bound

    QElapsedTimer elapsed;
    elapsed.start();
    const Outcome outcome = capture(server.baseAddress() + QStringLiteral("/trickle"));

    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error, QStringLiteral("The page did not finish loading within 2 seconds."));
    // Leaves a slow machine ten times the bound of 1.5 seconds, yet stays well below both the time
    // the whole page would take and the 60 seconds allowed for silence.
    EXPECT_LT(elapsed.elapsed(), 15'000);
    EXPECT_TRUE(wroteNothing());
}

TEST_F(ReaderCapture, AStopEndsTheTransferAndWritesNothing)
{
    LocalHttpServer::Route route = LocalHttpServer::Route::reply(200, articlePage);
    route.stallAfter = 10;
    server.setRoute(QStringLiteral("/held"), route);
    std::stop_source stop;
    // Calls the class directly because the fixture's `capture` passes no stop token and returns
    // only after the end, which leaves no moment to ask for a stop.
    QFuture<Capture::Result> future
        = Capture::capture(server.baseAddress() + QStringLiteral("/held"), root(), stop.get_token());
    // Waits until the server is holding the reply back, so the stop meets a transfer under way and
    // not one that has yet to connect.
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));

    stop.request_stop();
    ASSERT_TRUE(spinUntil([&] { return future.isFinished(); }));
    std::exception_ptr error;
    EXPECT_FALSE(FutureCallback::outcomeOf(future, error));
    EXPECT_EQ(Capture::errorDescription(error), QStringLiteral("The capture was cancelled."));
    // Sends the rest of the page after the stop and lets pending events run, so that a transfer
    // still alive would have its chance to write a note before the check.
    server.releaseStalled();
    drainEvents();
    EXPECT_TRUE(wroteNothing());

    // a stop asked before the start asks nothing of the network
    const qsizetype asked = server.requests().size();
    // The token is already stopped, so the future must be finished when the call returns, without
    // the event loop turning once.
    QFuture<Capture::Result> stopped
        = Capture::capture(server.baseAddress() + QStringLiteral("/held"), root(), stop.get_token());
    ASSERT_TRUE(stopped.isFinished());
    EXPECT_EQ(server.requests().size(), asked);
}

// Letters are lowered, each run of other characters becomes one hyphen, and hyphens at the ends
// go: " & " turns into a single "-". Letters outside ASCII stay. A title with no letter or digit,
// such as two emoji or "--- !!! ---", falls back to "article".
TEST_F(ReaderCapture, NamesTheNoteAfterItsTitle)
{
    const struct {
        const char* title;
        const char* baseName;
    } cases[] = {
        { "Quiet Rivers & Loud Seas", "quiet-rivers-loud-seas" },
        { "Über Café", "über-café" },
        { "\U0001F389\U0001F389", "article" },
        { "--- !!! ---", "article" },
        { "2026", "2026" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Capture::baseName(QString::fromUtf8(c.title)).toStdString(), std::string(c.baseName)) << c.title;
    }
}

// ---------------------------------------------------------------------------------------------
// Whole captures

TEST_F(ReaderCapture, SavesTheArticleAsAReaderNoteOfTheDay)
{
    server.setRoute(QStringLiteral("/post"), LocalHttpServer::Route::reply(200, articlePage));
    const QString address = server.baseAddress() + QStringLiteral("/post");

    const Outcome outcome = capture(address);

    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    EXPECT_EQ(outcome.result->title, QStringLiteral("Quiet Rivers & Loud Seas"));
    EXPECT_EQ(outcome.result->fileURL, dayFolder() + QStringLiteral("/quiet-rivers-loud-seas.md"));
    // Spelled out in full so that a change in the note's layout is noticed here. The title line
    // comes from the og:title and the heading under "Article" from the page's h1, so both appear,
    // one after the other.
    const QString expected = QStringLiteral("---\ntype: reader\nsource: ") + address
        + QStringLiteral("\nfetched: 2026-03-05T02:30:00Z\n---\n\n# Quiet Rivers & Loud Seas\n\n*From [127.0.0.1](")
        + address + QStringLiteral(") \u00b7 saved Mar 4, 2026 at 9:30 PM*\n\n## Article\n\n") + articleMarkdown
        + QStringLiteral("\n\n## Notes\n\n*No notes yet.*\n");
    const QString written = QString::fromUtf8(fileContents(outcome.result->fileURL));
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    // Builds the same note by hand from the title, the time and the address. This ties the saved
    // file to the Markdown writer, while the literal text above pins what that writer puts out.
    MeetingTranscript transcript(outcome.result->title, savedAt);
    transcript.sourceURL = address;
    EXPECT_EQ(written, MeetingMarkdownWriter::renderReaderMarkdown(transcript, articleMarkdown));

    // One request for the whole capture: the links in the page are not fetched.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front().method, QByteArray("GET"));
    EXPECT_EQ(server.requests().front().header("User-Agent"),
        QByteArray("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
                   "Safari/605.1.15"));
}

TEST_F(ReaderCapture, FollowsARedirect)
{
    LocalHttpServer::Route moved = LocalHttpServer::Route::reply(301, "moved");
    // A relative target, which has to be resolved against the address that sent the redirect.
    moved.headers = { { "Location", "/post" } };
    server.setRoute(QStringLiteral("/old"), moved);
    server.setRoute(QStringLiteral("/post"), LocalHttpServer::Route::reply(200, articlePage));

    const Outcome outcome = capture(server.baseAddress() + QStringLiteral("/old"));

    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    EXPECT_EQ(server.requestedPaths(), QStringList({ QStringLiteral("/old"), QStringLiteral("/post") }));
    const QString written = QString::fromUtf8(fileContents(outcome.result->fileURL));
    EXPECT_TRUE(written.contains(QStringLiteral("## Article\n\n") + articleMarkdown + u'\n')) << written.toStdString();
    // The note names the address that was asked for, "/old", and not "/post", where the redirect
    // led.
    EXPECT_TRUE(written.contains(QStringLiteral("source: ") + server.baseAddress() + QStringLiteral("/old\n")));
}

TEST_F(ReaderCapture, AnyStatusBut200FailsAndWritesNothing)
{
    // Apart from 204, which by HTTP carries no body, each reply holds the full article. The status
    // alone must therefore decide, even for 206, a success code with perfectly readable content.
    for (const int status : { 204, 206, 404, 500 }) {
        server.setRoute(
            QStringLiteral("/s"), LocalHttpServer::Route::reply(status, status == 204 ? QByteArray() : articlePage));
        const Outcome outcome = capture(server.baseAddress() + QStringLiteral("/s"));
        EXPECT_FALSE(outcome.result) << status;
        EXPECT_EQ(outcome.error, QStringLiteral("Couldn't fetch the page (HTTP %1).").arg(status));
    }
    EXPECT_TRUE(wroteNothing());
}

TEST_F(ReaderCapture, ReadsALatin1Page)
{
    // The literal is split before the last "e" because a hexadecimal escape takes in as many hex
    // digits as follow; unsplit, "\xe9e" would be read as one number too large for a char. The
    // page's markup declares no charset and its bytes are not valid UTF-8, so it is read as
    // Latin-1.
    server.setRoute(QStringLiteral("/latin"),
        LocalHttpServer::Route::reply(200,
            "<title>Caf\xe9 notes</title><body><p>Cr\xe8me br\xfbl\xe9"
            "e</p></body>"));

    const Outcome outcome = capture(server.baseAddress() + QStringLiteral("/latin"));

    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    EXPECT_EQ(outcome.result->fileURL, dayFolder() + QStringLiteral("/caf\u00e9-notes.md"));
    const QString written = QString::fromUtf8(fileContents(outcome.result->fileURL));
    EXPECT_TRUE(written.contains(QStringLiteral("# Caf\u00e9 notes\n"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("## Article\n\nCr\u00e8me br\u00fbl\u00e9e\n")))
        << written.toStdString();
}

TEST_F(ReaderCapture, NeverWritesOverAnEarlierNote)
{
    // A title of two emoji leaves no usable letters, so all four captures want the name "article"
    // and collide.
    server.setRoute(QStringLiteral("/emoji"),
        LocalHttpServer::Route::reply(200, "<title>\xf0\x9f\x8e\x89\xf0\x9f\x8e\x89</title><p>Party</p>"));
    const QString address = server.baseAddress() + QStringLiteral("/emoji");

    const Outcome first = capture(address);
    const Outcome second = capture(address);
    ASSERT_TRUE(first.result && second.result);
    EXPECT_EQ(first.result->fileURL, dayFolder() + QStringLiteral("/article.md"));
    EXPECT_EQ(second.result->fileURL, dayFolder() + QStringLiteral("/article-2.md"));

    // captures running side by side each take a name of their own
    QFuture<Capture::Result> third = Capture::capture(address, root());
    // Both are started before the event loop turns again, so they overlap. Which one gets number 3
    // is left open; the check accepts either order.
    QFuture<Capture::Result> fourth = Capture::capture(address, root());
    ASSERT_TRUE(spinUntil([&] { return third.isFinished() && fourth.isFinished(); }, std::chrono::seconds(30)));
    const QStringList names
        = { QFileInfo(third.result().fileURL).fileName(), QFileInfo(fourth.result().fileURL).fileName() };
    EXPECT_TRUE(names == QStringList({ QStringLiteral("article-3.md"), QStringLiteral("article-4.md") })
        || names == QStringList({ QStringLiteral("article-4.md"), QStringLiteral("article-3.md") }))
        << names.join(u' ').toStdString();
    // Four captures must leave four files. A name taken twice would show here as a smaller count.
    EXPECT_EQ(QDir(dayFolder()).entryList(QDir::Files).size(), 4);
    EXPECT_TRUE(
        QString::fromUtf8(fileContents(first.result->fileURL)).contains(QStringLiteral("# \U0001F389\U0001F389\n")));
}

TEST_F(ReaderCapture, APageWithoutArticleTextWritesNothing)
{
    // Has a title but no text: script, style and image are dropped and the remaining white space
    // collapses to nothing. A title alone is not enough for a note.
    server.setRoute(QStringLiteral("/empty"),
        LocalHttpServer::Route::reply(200,
            "<html><head><title>Scripts</title></head><body>"
            "<script>document.write('x')</script><img src=\"a.png\">\n \n"
            "<style>p{}</style></body></html>"));

    const Outcome outcome = capture(server.baseAddress() + QStringLiteral("/empty"));

    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error, QStringLiteral("Couldn't find article content on the page."));
    EXPECT_TRUE(wroteNothing());
}

// Checks both sides of the limit: a page of 20 MiB is refused without leaving a note, and one of
// exactly `maximumPageBytes` is saved.
TEST_F(ReaderCapture, StopsReadingAPageLargerThanTenMegabytes)
{
    QByteArray huge = "<title>Huge</title><body><p>";
    huge += QByteArray(20 * 1024 * 1024, 'a');
    huge += "</p></body>";
    LocalHttpServer::Route route = LocalHttpServer::Route::reply(200, huge);
    route.contentLength = false; // the limit holds while the page streams in
    server.setRoute(QStringLiteral("/huge"), route);

    const Outcome outcome = capture(server.baseAddress() + QStringLiteral("/huge"));

    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.error, QStringLiteral("The page is too large to save."));
    EXPECT_TRUE(wroteNothing());

    // a page of exactly the limit is read whole
    QByteArray largest = "<title>Largest</title><p>";
    // Fills the page up to the limit: the opening markup is 25 bytes and the 4 stand for the
    // closing "</p>" added next. The assertion on the size catches a slip if the markup changes.
    largest += QByteArray(Capture::maximumPageBytes - largest.size() - 4, 'b');
    largest += "</p>";
    ASSERT_EQ(largest.size(), Capture::maximumPageBytes);
    route.body = largest;
    server.setRoute(QStringLiteral("/largest"), route);
    const Outcome fits = capture(server.baseAddress() + QStringLiteral("/largest"));
    ASSERT_TRUE(fits.result) << fits.error.toStdString();
    EXPECT_EQ(QFileInfo(fits.result->fileURL).fileName(), QStringLiteral("largest.md"));
}

TEST_F(ReaderCapture, PassesTransferAndFileErrorsOn)
{
    // nothing listens on the port
    QTcpServer closed;
    // Lets the system pick a free port and closes it again, which gives a port number where a
    // connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const Outcome refused = capture(QStringLiteral("http://127.0.0.1:%1/post").arg(port));
    EXPECT_FALSE(refused.result);
    EXPECT_EQ(refused.error, QStringLiteral("Connection refused"));

    // the connection ends before the announced length
    LocalHttpServer::Route cut = LocalHttpServer::Route::reply(200, articlePage);
    // Sends half of the body under the full announced length. The wording of this error is not
    // pinned below, just that there is one and that the half page is not saved.
    cut.closeAfter = articlePage.size() / 2;
    server.setRoute(QStringLiteral("/cut"), cut);
    const Outcome truncated = capture(server.baseAddress() + QStringLiteral("/cut"));
    EXPECT_FALSE(truncated.result);
    EXPECT_FALSE(truncated.error.isEmpty());
    EXPECT_TRUE(wroteNothing());

    // "Reads" is a file: the day folder cannot be made
    QFile blocker(root() + QStringLiteral("/Reads"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    server.setRoute(QStringLiteral("/post"), LocalHttpServer::Route::reply(200, articlePage));
    const Outcome blocked = capture(server.baseAddress() + QStringLiteral("/post"));
    EXPECT_FALSE(blocked.result);
    // Only the start of the message is compared; what follows the folder name is left open.
    EXPECT_TRUE(blocked.error.startsWith(QStringLiteral("Could not create the folder \"") + dayFolder() + u'"'))
        << blocked.error.toStdString();
    EXPECT_EQ(fileContents(root() + QStringLiteral("/Reads")), QByteArray("not a folder"));

    // an address the parser refuses asks nothing of the network
    const qsizetype asked = server.requests().size();
    // Blank once trimmed, so it is refused just like the host with a space in the next line. The
    // count of requests taken before shows that neither reached the server.
    EXPECT_EQ(capture(QStringLiteral(" \n ")).error, QStringLiteral("Not a valid URL."));
    EXPECT_EQ(capture(QStringLiteral("http://exa mple.com/")).error, QStringLiteral("Not a valid URL."));
    EXPECT_EQ(server.requests().size(), asked);
}

} // namespace readertest
