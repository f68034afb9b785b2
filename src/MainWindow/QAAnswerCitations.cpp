/*
 * Rewrites file paths and double-bracketed names in an answer into links, in two passes of one
 * regex-replacing helper, and then has the result rendered as inline markdown. Each pass supplies
 * a function that turns a match's groups into link text; the people pass works on the output of
 * the path pass.
 */
#include "MainWindow/QAAnswerCitations.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/InlineMarkdown.h"
#include "Support/Regex.h"

QString QAAnswerCitations::replaceMatches(
    const QString& text, const QRegularExpression& pattern, const std::function<QString(const QStringList&)>& transform)
{
    if (!pattern.isValid()) {
        return text;
    }
    QString out;
    qsizetype copiedUpTo = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Copies the text between the previous match and this one; what follows the last match is
        // added after the loop.
        out += QStringView(text).mid(copiedUpTo, match.capturedStart(0) - copiedUpTo);
        QStringList groups;
        for (int group = 0; group <= pattern.captureCount(); ++group) {
            groups.append(match.captured(group));
        }
        out += transform(groups);
        copiedUpTo = match.capturedEnd(0);
    }
    // Both patterns consume at least one character, so 0 here means nothing matched.
    if (copiedUpTo == 0) {
        return text;
    }
    out += QStringView(text).mid(copiedUpTo);
    return out;
}

QString QAAnswerCitations::pathLink(const QStringList& groups)
{
    const QString& path = groups.value(1);
    const QString& lines = groups.value(2);
    const QString label = lines.isEmpty() ? path : path + u':' + lines;
    // A range links to its first line: "12-15" gives ?line=12, while the label keeps "12-15".
    const QString line = lines.section(u'-', 0, 0);
    const QString host = path.startsWith(QStringLiteral("wikis/")) ? QStringLiteral("wiki") : QStringLiteral("meeting");
    QString address = QStringLiteral("vq://") + host + u'/' + path;
    if (!line.isEmpty()) {
        address += QStringLiteral("?line=") + line;
    }
    return u'[' + label + QStringLiteral("](") + address + u')';
}

QString QAAnswerCitations::personLink(const QStringList& groups)
{
    const QString& name = groups.value(1);
    return u'[' + name + QStringLiteral("](vq://person/people/") + MarkdownArchivePaths::slugForIndexEntry(name) + u')';
}

QString QAAnswerCitations::preprocess(const QString& span)
{
    // The optional backticks sit outside the groups, so they are dropped and the link does not end
    // up inside a code span. Group 2 holds the line or range, "12" in "2024-05-14/standup.md:12".
    static const QRegularExpression paths = Regex::make(
        QStringLiteral(R"(`?((?:\d{4}-\d{2}-\d{2}|\.indexes|Reads|wikis)/[^\s,()\[\]`]+\.md)`?(?::(\d+(?:-\d+)?))?)"));
    static const QRegularExpression people = Regex::make(QStringLiteral(R"(\[\[([^\]]+)\]\])"));
    const QString linkedPaths = replaceMatches(span, paths, &QAAnswerCitations::pathLink);
    return replaceMatches(linkedPaths, people, &QAAnswerCitations::personLink);
}

QString QAAnswerCitations::styledSpan(const QString& span)
{
    return InlineMarkdown::render(preprocess(span));
}
