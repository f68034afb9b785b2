#include "Indexing/IndexBuilder.h"

#include "Indexing/MarkdownArchivePaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

QStringList IndexBuilder::allMeetingPaths(const QString& root)
{
    QStringList paths;
    const QDir archive(root);
    if (!archive.exists()) {
        return paths;
    }
    for (const QFileInfo& folder : archive.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (!folder.isDir()) {
            continue;
        }
        const QDir notes(folder.filePath());
        for (const QFileInfo& entry : notes.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            if (entry.suffix() == QLatin1String("md")) {
                paths.append(folder.fileName() + QLatin1Char('/') + entry.fileName());
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

int IndexBuilder::countExistingEntries(const QString& root, const IndexKind& kind)
{
    const QDir folder(MarkdownArchivePaths::indexRoot(root, kind));
    int count = 0;
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (entry.suffix() == QLatin1String("md") && !entry.fileName().startsWith(QLatin1Char('_'))) {
            ++count;
        }
    }
    return count;
}

QString IndexBuilder::hashPrompt(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(6).toHex());
}
