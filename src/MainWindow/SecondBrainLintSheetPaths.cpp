/*
 * Shortens a page file's path for display, by prefix comparison on cleaned text.
 */
#include "MainWindow/SecondBrainLintSheetPaths.h"

#include <QDir>

QString SecondBrainLintSheetPaths::relativePath(const QString& fileURL, const QString& archiveRoot)
{
    // The added slash keeps "/a/bc/x.md" from counting as inside "/a/b".
    const QString root = QDir::cleanPath(archiveRoot) + u'/';
    const QString path = QDir::cleanPath(fileURL);
    if (path.startsWith(root)) {
        return path.mid(root.size());
    }
    QString name = fileURL;
    // "/x/y/" is trimmed to "/x/y" and named "y"; without trimming, the last section would be
    // empty.
    while (name.size() > 1 && name.endsWith(u'/')) {
        name.chop(1);
    }
    return name.section(u'/', -1);
}
