/*
 * Splits a line of text into word and wikilink tokens. inlineTokens walks the link matches with a
 * cursor and hands the stretches between them to textWordTokens. For example, "see [[A]] now"
 * becomes "see ", the link A, " " and "now".
 */
#include "MainWindow/InlineToken.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/Regex.h"

QList<InlineToken> InlineToken::textWordTokens(const QString& text)
{
    QList<InlineToken> tokens;
    if (text.isEmpty()) {
        return tokens;
    }
    // Each character is either blank or not, so the tokens joined together give the text back: "Hi
    // you" becomes "Hi  " and "you". Blanks get a token of their own only at the start.
    static const QRegularExpression words = Regex::make(QStringLiteral("\\S+\\s*|\\s+"));
    if (words.isValid()) {
        auto matches = words.globalMatch(text);
        while (matches.hasNext()) {
            tokens.append(InlineToken::text(matches.next().captured(0)));
        }
    }
    if (tokens.isEmpty()) {
        tokens.append(InlineToken::text(text));
    }
    return tokens;
}

QList<InlineToken> InlineToken::inlineTokens(const QString& text)
{
    static const QRegularExpression links
        = Regex::make(QStringLiteral("\\[\\[([^\\]]+)\\]\\]|\\[([^\\]]+)\\]\\(generated-wikilink://([^\\)]+)\\)"));
    if (!links.isValid()) {
        return textWordTokens(text);
    }
    QList<InlineToken> tokens;
    qsizetype cursor = 0;
    auto matches = links.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.capturedStart(0) < cursor) {
            continue;
        }
        if (match.capturedStart(0) > cursor) {
            tokens.append(textWordTokens(text.mid(cursor, match.capturedStart(0) - cursor)));
        }
        // Group 1 belongs to the double-bracket form alone, so its absence means groups 2 and 3
        // hold the name and slug.
        if (match.hasCaptured(1)) {
            const QString name = match.captured(1);
            tokens.append(wikilink(name, MarkdownArchivePaths::slugForIndexEntry(name)));
        } else {
            tokens.append(wikilink(match.captured(2), match.captured(3)));
        }
        cursor = match.capturedEnd(0);
    }
    if (cursor < text.size()) {
        tokens.append(textWordTokens(text.mid(cursor)));
    }
    if (tokens.isEmpty()) {
        return textWordTokens(text);
    }
    return tokens;
}
