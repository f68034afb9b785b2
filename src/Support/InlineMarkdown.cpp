/*
 * Reads markdown from left to right and writes escaped HTML as it goes; link text and emphasis are
 * read by the same parser over a narrower range of the same text. toHtml runs that parser and
 * wraps the output in the pre-wrap span, plain only escapes, and render falls back from the first
 * to the second. pieces works on the finished HTML, not on markdown, and relies on the exact
 * wrapper and tag forms written here.
 */
#include "Support/InlineMarkdown.h"

#include <QUrl>

namespace {

// The four ranges are the printable ASCII characters other than space, digits and letters, so a
// backslash before a letter or a space stays visible.
bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Quotes are escaped because link addresses go through here into a quoted attribute. A line feed
// becomes a self-closing tag, the form pieces counts as one character.
void appendHtmlEscaped(QString& out, QChar c)
{
    switch (c.unicode()) {
    case u'<':
        out += QLatin1String("&lt;");
        break;
    case u'>':
        out += QLatin1String("&gt;");
        break;
    case u'&':
        out += QLatin1String("&amp;");
        break;
    case u'"':
        out += QLatin1String("&quot;");
        break;
    case u'\n':
        out += QLatin1String("<br/>");
        break;
    default:
        out += c;
    }
}

void appendHtmlEscaped(QString& out, QStringView text)
{
    for (QChar c : text) {
        appendHtmlEscaped(out, c);
    }
}

// pieces recognises its input by these exact strings and strips them by their length.
const QString preWrapOpen = QStringLiteral("<span style=\"white-space:pre-wrap\">");
const QString preWrapClose = QStringLiteral("</span>");

QString inPreWrapSpan(const QString& html)
{
    return preWrapOpen + html + preWrapClose;
}

} // namespace

// A recursive reader of one span: a code span, link or emphasis is taken where its closing
// delimiter is found; otherwise the opening delimiter is plain text.
class InlineMarkdown::Parser {
public:
    explicit Parser(QStringView text)
        : text_(text)
    {
    }

    bool failed() const { return failed_; }

    // Reads the text from begin up to, not including, end. Each helper appends to out and returns
    // an index beyond the one it was given, so the loop moves on. With insideLink a "[" is plain
    // text, which keeps links from nesting.
    QString parse(qsizetype begin, qsizetype end, bool insideLink)
    {
        QString out;
        qsizetype i = begin;
        while (i < end && !failed_) {
            const QChar c = text_.at(i);
            // Both characters are consumed here, so an escaped delimiter never reaches the
            // branches below.
            if (c == u'\\' && i + 1 < end && isAsciiPunctuation(text_.at(i + 1))) {
                appendHtmlEscaped(out, text_.at(i + 1));
                i += 2;
            } else if (c == u'`') {
                i = codeSpan(i, end, out);
            } else if (c == u'[' && !insideLink) {
                i = link(i, end, out);
            } else if (c == u'*' || c == u'_' || c == u'~') {
                i = emphasis(i, end, insideLink, out);
            } else {
                appendHtmlEscaped(out, c);
                ++i;
            }
        }
        return out;
    }

private:
    qsizetype runLength(qsizetype at, qsizetype end, QChar c) const
    {
        qsizetype n = 0;
        while (at + n < end && text_.at(at + n) == c) {
            ++n;
        }
        return n;
    }

    // The closing run must have as many ticks as the opening one: in ``a`b`` the single tick is
    // skipped and becomes part of the code. Backslashes mean nothing inside.
    qsizetype codeSpan(qsizetype at, qsizetype end, QString& out)
    {
        const qsizetype ticks = runLength(at, end, u'`');
        qsizetype search = at + ticks;
        while (search < end) {
            if (text_.at(search) != u'`') {
                ++search;
                continue;
            }
            const qsizetype closing = runLength(search, end, u'`');
            if (closing == ticks) {
                QStringView code = text_.mid(at + ticks, search - at - ticks);
                // One space is taken from each side, which lets code begin or end with a tick;
                // code made only of spaces is kept whole.
                if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !code.trimmed().isEmpty()) {
                    code = code.mid(1, code.size() - 2);
                }
                out += QLatin1String("<code>");
                appendHtmlEscaped(out, code);
                out += QLatin1String("</code>");
                return search + closing;
            }
            search += closing;
        }
        // Only the ticks become text; parse goes on right after them, so styling that follows is
        // still read.
        out += QString(ticks, u'`');
        return at + ticks;
    }

    // "[text](destination)": the text may hold brackets in pairs; the destination has no white
    // space and its parentheses in pairs.
    qsizetype link(qsizetype at, qsizetype end, QString& out)
    {
        // The count includes the opening bracket itself: in [a[b]](c) it goes 1, 2, 1, 0, so the
        // second "]" closes the text. An escaped bracket is not counted.
        qsizetype depth = 0;
        qsizetype close = -1;
        for (qsizetype i = at; i < end; ++i) {
            const QChar c = text_.at(i);
            if (c == u'\\') {
                ++i;
            } else if (c == u'[') {
                ++depth;
            } else if (c == u']' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close < 0 || close + 1 >= end || text_.at(close + 1) != u'(') {
            out += u'[';
            return at + 1;
        }
        // Counts only parentheses inside the destination: in (a(b)c) the first ")" brings 1 back
        // to 0 and the second ends the address.
        qsizetype parens = 0;
        qsizetype destinationEnd = -1;
        for (qsizetype i = close + 2; i < end; ++i) {
            const QChar c = text_.at(i);
            if (c.isSpace()) {
                break;
            }
            if (c == u'(') {
                ++parens;
            } else if (c == u')') {
                if (parens == 0) {
                    destinationEnd = i;
                    break;
                }
                --parens;
            }
        }
        if (destinationEnd < 0) {
            out += u'[';
            return at + 1;
        }
        const QString destination = text_.mid(close + 2, destinationEnd - close - 2).toString();
        // QUrl counts an empty address as not valid, so [a]() fails the span too.
        if (!QUrl(destination, QUrl::TolerantMode).isValid()) {
            // Never reset: the flag ends the loop of every parse level above, and toHtml then
            // discards the output.
            failed_ = true;
            return end;
        }
        out += QLatin1String("<a href=\"");
        appendHtmlEscaped(out, destination);
        out += QLatin1String("\">");
        out += parse(at + 1, close, true);
        out += QLatin1String("</a>");
        return destinationEnd + 1;
    }

    // White space after the run keeps the star in "2 * 3" as text. An underscore must also not
    // follow a letter or digit, so snake_case stays as it is.
    bool canOpen(qsizetype at, qsizetype run, qsizetype end, QChar c) const
    {
        const qsizetype after = at + run;
        if (after >= end || text_.at(after).isSpace()) {
            return false;
        }
        return c != u'_' || at == 0 || !text_.at(at - 1).isLetterOrNumber();
    }

    // The character before the run exists, because a closing run is sought only after an opening
    // one. The underscore in "_a_b" before the b does not close.
    bool canClose(qsizetype at, qsizetype run, qsizetype end, QChar c) const
    {
        if (text_.at(at - 1).isSpace()) {
            return false;
        }
        return c != u'_' || at + run >= end || !text_.at(at + run).isLetterOrNumber();
    }

    // A run of one, two or three delimiters closed by a run of the same length; for tildes, a
    // strikethrough of exactly two.
    qsizetype emphasis(qsizetype at, qsizetype end, bool insideLink, QString& out)
    {
        const QChar c = text_.at(at);
        const qsizetype run = runLength(at, end, c);
        if (run > 3 || (c == u'~' && run != 2) || !canOpen(at, run, end, c)) {
            out += QString(run, c);
            return at + run;
        }
        qsizetype search = at + run;
        while (search < end) {
            const QChar here = text_.at(search);
            // Escapes and code spans are stepped over, so a delimiter inside them cannot close the
            // run: *a `*` b* ends at its last star. The step may pass end, which the loop
            // condition catches.
            if (here == u'\\') {
                search += 2;
                continue;
            }
            if (here == u'`') {
                search += skipCodeSpan(search, end);
                continue;
            }
            if (here != c) {
                ++search;
                continue;
            }
            const qsizetype closing = runLength(search, end, c);
            // A run of another length is skipped whole: in *a **b** c* both double runs are
            // passed, the last star closes, and the inner parse then finds the strong part.
            if (closing == run && canClose(search, closing, end, c)) {
                const QString inner = parse(at + run, search, insideLink);
                if (c == u'~') {
                    out += QLatin1String("<s>") + inner + QLatin1String("</s>");
                } else if (run == 1) {
                    out += QLatin1String("<em>") + inner + QLatin1String("</em>");
                } else if (run == 2) {
                    out += QLatin1String("<strong>") + inner + QLatin1String("</strong>");
                } else {
                    out += QLatin1String("<em><strong>") + inner + QLatin1String("</strong></em>");
                }
                return search + closing;
            }
            search += closing;
        }
        out += QString(run, c);
        return at + run;
    }

    // The length of a closed code span at `at`, or of its opening ticks when it is not closed.
    qsizetype skipCodeSpan(qsizetype at, qsizetype end) const
    {
        // Ticks must be paired here as codeSpan pairs them, or emphasis could close inside text
        // that parse would read as code.
        const qsizetype ticks = runLength(at, end, u'`');
        for (qsizetype search = at + ticks; search < end;) {
            if (text_.at(search) != u'`') {
                ++search;
                continue;
            }
            const qsizetype closing = runLength(search, end, u'`');
            if (closing == ticks) {
                return search + closing - at;
            }
            search += closing;
        }
        return ticks;
    }

    // A view, not a copy: the string given to the constructor must outlive the parser.
    QStringView text_;
    bool failed_ = false;
};

std::optional<QString> InlineMarkdown::toHtml(const QString& span)
{
    Parser parser(span);
    const QString html = parser.parse(0, span.size(), false);
    if (parser.failed()) {
        return std::nullopt;
    }
    return inPreWrapSpan(html);
}

QString InlineMarkdown::plain(const QString& span)
{
    QString out;
    appendHtmlEscaped(out, span);
    return inPreWrapSpan(out);
}

QString InlineMarkdown::render(const QString& span)
{
    if (auto html = toHtml(span)) {
        return *html;
    }
    return plain(span);
}

// i is a position in the markup, while characters counts the text shown since the last cut: a
// break tag or an escape such as &amp; adds one, other tags nothing. depth is the number of open
// tags; cuts happen only at zero, so each piece has its tags in pairs.
QStringList InlineMarkdown::pieces(const QString& html, qsizetype length)
{
    if (!html.startsWith(preWrapOpen) || !html.endsWith(preWrapClose)
        || html.size() < preWrapOpen.size() + preWrapClose.size()) {
        return { html };
    }
    const QStringView inner
        = QStringView(html).mid(preWrapOpen.size(), html.size() - preWrapOpen.size() - preWrapClose.size());
    QStringList cut;
    qsizetype start = 0;
    qsizetype characters = 0;
    int depth = 0;
    qsizetype i = 0;
    // The next piece starts where this one ends, so the pieces together hold all the inner text
    // once.
    const auto cutAt = [&](qsizetype end) {
        cut << inPreWrapSpan(inner.mid(start, end - start).toString());
        start = end;
        characters = 0;
    };
    while (i < inner.size()) {
        const QChar c = inner.at(i);
        if (c == u'<') {
            // Text and addresses have their angle brackets escaped, so in HTML made here the next
            // ">" ends this tag.
            const qsizetype close = inner.indexOf(u'>', i);
            if (close < 0) {
                return { html };
            }
            const QStringView tag = inner.mid(i, close - i + 1);
            i = close + 1;
            if (tag.startsWith(u"</")) {
                --depth;
            } else if (tag.endsWith(u"/>")) {
                // a line break
                ++characters;
            } else {
                ++depth;
            }
            continue;
        }
        // The space stays with the piece before it: with length 5, "abcde fgh" gives "abcde " and
        // "fgh".
        if (depth == 0 && characters >= length && c == u' ') {
            cutAt(i + 1);
            ++i;
            continue;
        }
        // without a space: anywhere outside styling, but not between a character's parts
        if (depth == 0 && characters >= 2 * length && !c.isLowSurrogate() && !c.isMark() && c != QChar(0x200D)
            && (i == 0 || inner.at(i - 1) != QChar(0x200D))) {
            cutAt(i);
        }
        if (c == u'&') {
            const qsizetype end = inner.indexOf(u';', i);
            i = end < 0 ? inner.size() : end + 1;
        } else {
            ++i;
        }
        ++characters;
    }
    // The rest becomes the last piece. An empty span still gives one empty piece, and a cut that
    // fell exactly at the end adds none.
    if (start < inner.size() || cut.isEmpty()) {
        cutAt(inner.size());
    }
    return cut;
}
