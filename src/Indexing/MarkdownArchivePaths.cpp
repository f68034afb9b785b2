/*
 * Builds each location on the one above it: dossier and manifest paths extend indexRoot, which
 * extends indexesRoot, so a moved folder is changed in one place. Slugs are made separately, and a
 * display name has to go through slugForIndexEntry before entryURL gets it.
 */
#include "Indexing/MarkdownArchivePaths.h"

#include "Support/GraphemeClusters.h"
#include "Support/UnicodeText.h"

#include <QList>

#include <string>

namespace {

// Adds a slash only when the folder lacks one, so "/a" and "/a/" both give "/a/.indexes".
QString appending(const QString& folder, const QString& component)
{
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + component)
                                             : QString(folder + QLatin1Char('/') + component);
}

} // namespace

QString MarkdownArchivePaths::indexesRoot(const QString& root)
{
    return appending(root, QStringLiteral(".indexes"));
}

QString MarkdownArchivePaths::indexRoot(const QString& root, const IndexKind& kind)
{
    return appending(indexesRoot(root), kind.subdirectory());
}

QString MarkdownArchivePaths::entryURL(const QString& root, const IndexKind& kind, const QString& slug)
{
    return appending(indexRoot(root, kind), slug + QStringLiteral(".md"));
}

QString MarkdownArchivePaths::manifestURL(const QString& root, const IndexKind& kind)
{
    return appending(indexRoot(root, kind), QStringLiteral("_manifest.json"));
}

QString MarkdownArchivePaths::slugForIndexEntry(const QString& text)
{
    std::u32string scalars;
    bool lastWasHyphen = false;
    // Works on whole code points, so a letter outside the basic plane is not split into
    // surrogates. A "-" in the text takes the replacement branch too, which is how "a - b" folds
    // to "a-b".
    for (const uint code : text.toLower().toUcs4()) {
        const auto c = char32_t(code);
        if (!UnicodeText::isLetterMarkOrNumber(c)) {
            if (!lastWasHyphen) {
                scalars.push_back(U'-');
            }
            lastWasHyphen = true;
            continue;
        }
        lastWasHyphen = false;
        scalars.push_back(c);
    }
    QString slug = QString::fromUcs4(scalars.data(), qsizetype(scalars.size()));
    slug = GraphemeClusters::prefix(UnicodeText::trimmed(slug, [](QChar c) { return c == QLatin1Char('-'); }), 60);
    return slug.isEmpty() ? QStringLiteral("untitled") : slug;
}
