#pragma once
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

// Turns the archive references of an answer span into markdown links of the app's own "vq"
// scheme: archive paths ("2024-05-14/standup.md:12", "wikis/people/x.md", ".indexes/…",
// "Reads/…") into "vq://meeting/…" or "vq://wiki/…" with the first cited line, and "[[Name]]"
// into "vq://person/people/<slug>". Paths go into the address as written, unencoded. Markdown
// structure is not looked at. The compiled patterns are kept for the process. Pure; any thread.
struct QAAnswerCitations {
    static QString preprocess(const QString& span);
    // One span of an answer as the answer view shows it: rewritten, then styled as inline
    // markdown (rich text; plain escaped text when the span cannot be read).
    static QString styledSpan(const QString& span);

private:
    // Copies the text, replacing each match by `transform` of its groups (group 0 the whole
    // match; a group that took no part is empty). An invalid pattern leaves the text as it is.
    static QString replaceMatches(const QString& text, const QRegularExpression& pattern,
        const std::function<QString(const QStringList&)>& transform);
    static QString pathLink(const QStringList& groups);
    static QString personLink(const QStringList& groups);
};
