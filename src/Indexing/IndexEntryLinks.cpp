/*
 * Rewrites double-bracket links in a dossier body as markdown links, and decides what a click on a
 * link does. The slug that `transformWikilinks` puts into the address is the one `wikilinkSlug`
 * takes out again when `route` handles the click, so the two must agree on the address form.
 */
#include "Indexing/IndexEntryLinks.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "QA/ClaudeAPIModel.h"
#include "Support/Regex.h"

QString IndexEntryLinks::transformWikilinks(const QString& text)
{
    // At least one character other than "]" is needed between the brackets, so "[[]]" stays as it
    // is.
    static const QRegularExpression pattern = Regex::make(QStringLiteral("\\[\\[([^\\]]+)\\]\\]"));
    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        matches.append(it.next());
    }
    if (matches.isEmpty()) {
        return text;
    }
    QString out = text;
    // From the last match to the first, so earlier positions stay valid.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QString name = it->captured(1);
        const QString slug = MarkdownArchivePaths::slugForIndexEntry(name);
        const QString address = QStringLiteral("wikilink:///") + QString::fromLatin1(QUrl::toPercentEncoding(slug));
        out.replace(it->capturedStart(0), it->capturedLength(0), u'[' + name + QStringLiteral("](") + address + u')');
    }
    return out;
}

QString IndexEntryLinks::displayModel(const QString& model)
{
    if (const auto cloud = ClaudeAPIModels::fromRawValue(model)) {
        return ClaudeAPIModels::shortDisplayName(*cloud);
    }
    return model;
}

std::optional<QString> IndexEntryLinks::wikilinkSlug(const QUrl& url)
{
    QString slug = url.host(QUrl::FullyDecoded);
    if (slug.isEmpty()) {
        const QString path = url.path(QUrl::FullyDecoded);
        slug = path.section(u'/', -1);
    }
    if (slug.isEmpty()) {
        return std::nullopt;
    }
    return slug;
}

IndexEntryLinks::Route IndexEntryLinks::route(const QUrl& url, bool newTab)
{
    const QString scheme = url.scheme();
    if (scheme == u"wikilink") {
        const auto slug = wikilinkSlug(url);
        if (!slug) {
            return {};
        }
        return { newTab ? Action::openEntryInNewTab : Action::openEntry, *slug };
    }
    const QString lower = scheme.toLower();
    // A list of allowed schemes: a new one does nothing until it is added here.
    if (lower == u"http" || lower == u"https" || lower == u"mailto") {
        return { Action::openOnDesktop, {} };
    }
    return {};
}
