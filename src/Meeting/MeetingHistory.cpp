#include "Meeting/MeetingHistory.h"

#include "Support/LineBreaks.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Non-hidden entries (a name starting with "." is hidden); nothing when the folder cannot be
// listed.
QFileInfoList visibleEntries(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
}

// "weekly-sync-q3" → "Weekly Sync Q3": dashes become spaces, each word's first letter upper case
// and the rest lower case.
QString titleFromFileName(const QString& stem)
{
    QString title = stem;
    title.replace(u'-', u' ');
    bool wordStart = true;
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title[i];
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        const QString cased = wordStart ? QString(c).toUpper() : QString(c).toLower();
        if (cased.size() == 1) {
            title[i] = cased[0];
        }
        wordStart = false;
    }
    return title;
}

bool largestFirst(const QFileInfo& a, const QFileInfo& b)
{
    return QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive) > 0;
}

}  // namespace

QList<MeetingHistory::Group> MeetingHistory::loadEntries(const QString& archiveFolder)
{
    return loadEntries(archiveFolder, nullptr);
}

QList<MeetingHistory::Group> MeetingHistory::loadEntries(const QString& archiveFolder, HeaderCache* cache)
{
    const quint64 pass = cache ? cache->beginPass() : 0;
    if (!QFileInfo(archiveFolder).isDir()) {
        return {};
    }
    QFileInfoList folders = visibleEntries(archiveFolder);
    folders.removeIf([](const QFileInfo& info) { return !info.isDir(); });
    std::sort(folders.begin(), folders.end(), largestFirst);

    QList<Group> groups;
    for (const QFileInfo& folder : folders) {
        QFileInfoList notes = visibleEntries(folder.filePath());
        notes.removeIf([](const QFileInfo& info) { return info.isDir() || info.suffix() != QStringLiteral("md"); });
        std::sort(notes.begin(), notes.end(), largestFirst);
        Group group{folder.fileName(), {}};
        for (const QFileInfo& note : notes) {
            const QString path = note.filePath();
            const auto [title, isGranola] = cache ? cache->value(path, readHeader) : readHeader(path);
            group.entries.append(MeetingHistoryEntry{
                path, title.value_or(titleFromFileName(note.completeBaseName())), folder.fileName(), path,
                isGranola ? MeetingHistoryEntry::SourceKind::granola() : MeetingHistoryEntry::SourceKind::meeting()});
        }
        if (!group.entries.isEmpty()) {
            groups.append(std::move(group));
        }
    }
    groups.append(loadAirtableEntries(archiveFolder));
    if (cache) {
        cache->endPass(pass);
    }
    return groups;
}

QList<MeetingHistory::Group> MeetingHistory::loadAirtableEntries(const QString& archiveFolder)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto smallestFirst = [&collator](const QFileInfo& a, const QFileInfo& b) {
        return collator.compare(a.fileName(), b.fileName()) < 0;
    };
    QFileInfoList bases = visibleEntries(QDir(archiveFolder).filePath(QStringLiteral("Airtable")));
    std::sort(bases.begin(), bases.end(), smallestFirst);

    QList<Group> groups;
    for (const QFileInfo& base : bases) {
        if (!base.isDir()) {
            continue;
        }
        QFileInfoList tables = visibleEntries(base.filePath());
        tables.removeIf([](const QFileInfo& info) { return info.isDir() || info.suffix().toLower() != QStringLiteral("csv"); });
        std::sort(tables.begin(), tables.end(), smallestFirst);
        const QString label = QStringLiteral("Airtable: ") + base.fileName();
        Group group{label, {}};
        for (const QFileInfo& table : tables) {
            group.entries.append(MeetingHistoryEntry{table.filePath(), table.completeBaseName(), label, table.filePath(),
                                                     MeetingHistoryEntry::SourceKind::airtable(base.fileName())});
        }
        if (!group.entries.isEmpty()) {
            groups.append(std::move(group));
        }
    }
    return groups;
}

// Walks the lines until the kind is settled: the first non-blank "# " heading is the title; the
// Granola mark ("imported_from: granola", with or without the space) before the title, or right
// at it, makes the note an import; after the title, the first line that is neither empty nor
// starts with "---" or "#" settles it as the app's own note.
MeetingHistory::Header MeetingHistory::readHeader(const QString& fileURL)
{
    QFile file(fileURL);
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, false};
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        return {std::nullopt, false};
    }
    std::optional<QString> title;
    bool isGranola = false;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !LineBreaks::isLineBreak(text[end])) {
            ++end;
        }
        const QStringView line = QStringView(text).mid(start, end - start);
        start = end + 1;

        if (!title && line.startsWith(u"# ")) {
            const QString heading = line.mid(2).trimmed().toString();
            if (!heading.isEmpty()) {
                title = heading;
            }
            continue;
        }
        if (line.contains(u"imported_from: granola") || line.contains(u"imported_from:granola")) {
            if (title) {
                return {title, true};
            }
            isGranola = true;
            continue;
        }
        if (title) {
            if (isGranola) {
                return {title, true};
            }
            if (line.isEmpty() || line.startsWith(u"---") || line.startsWith(u"#")) {
                continue;
            }
            return {title, false};
        }
    }
    return {title, isGranola};
}
