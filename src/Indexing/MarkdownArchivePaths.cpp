#include "Indexing/MarkdownArchivePaths.h"

#include "Support/GraphemeClusters.h"
#include "Support/UnicodeText.h"

#include <QList>

#include <string>

QString MarkdownArchivePaths::slugForIndexEntry(const QString& text)
{
    std::u32string scalars;
    bool lastWasHyphen = false;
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
