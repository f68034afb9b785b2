#include "Meeting/MeetingHistory.h"

#include "Meeting/MeetingHeaderIndex.h"
#include "Support/BackgroundWork.h"
#include "Support/LineBreaks.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentMap>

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

} // namespace

QList<MeetingHistory::Group> MeetingHistory::loadEntries(const QString& archiveFolder)
{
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
        Group group { folder.fileName(), {} };
        for (const QFileInfo& note : notes) {
            const QString path = note.filePath();
            group.entries.append(noteEntry(path, note.completeBaseName(), folder.fileName(), readHeader(path)));
        }
        if (!group.entries.isEmpty()) {
            groups.append(std::move(group));
        }
    }
    groups.append(loadAirtableEntries(archiveFolder));
    return groups;
}

QList<MeetingHistory::Group> MeetingHistory::loadEntries(const QString& archiveFolder, ListingCache& cache)
{
    if (!QFileInfo(archiveFolder).isDir()) {
        return {};
    }
    const quint64 rootPass = cache.root.beginPass();
    const quint64 folderPass = cache.folders.beginPass();
    const quint64 headerPass = cache.headers.beginPass();
    MeetingHeaderIndex::beginListing(cache, archiveFolder);
    const QStringList folders = cache.root.value(archiveFolder, false, [](const FolderScan& scan) {
        QStringList names;
        for (const FolderScan::Entry& entry : scan.entries) {
            if (entry.isDir) {
                names.append(entry.name);
            }
        }
        std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) > 0; });
        return names;
    });
    const QString prefix = archiveFolder.endsWith(u'/') ? archiveFolder : archiveFolder + u'/';
    // the folders on several threads (the caches take any thread): a large archive's listing is
    // one stat per note, which a single thread waits for one at a time
    const auto folderGroup = [&cache, &prefix](const QString& name) {
        bool made = false;
        std::optional<Group> group = cache.folders.value(
            prefix + name, false, [&cache, &name, &made](const FolderScan& scan) -> std::optional<Group> {
                made = true;
                QList<const FolderScan::Entry*> notes;
                for (const FolderScan::Entry& entry : scan.entries) {
                    const qsizetype dot = entry.name.lastIndexOf(u'.');
                    if (!entry.isDir && dot >= 0 && QStringView(entry.name).mid(dot + 1) == u"md") {
                        notes.append(&entry);
                    }
                }
                std::sort(notes.begin(), notes.end(), [](const FolderScan::Entry* a, const FolderScan::Entry* b) {
                    return QString::compare(a->name, b->name, Qt::CaseSensitive) > 0;
                });
                // the folder's headers at once (one copy of each path: the header cache's, which
                // the entry shares)
                QList<QString> paths;
                QList<std::optional<FileStamp>> stamps;
                paths.reserve(notes.size());
                stamps.reserve(notes.size());
                for (const FolderScan::Entry* note : notes) {
                    paths.append(scan.path(*note));
                    stamps.append(note->stamp);
                }
                const std::vector<Header> headers = cache.headers.values(paths, stamps, readHeader);
                Group built { name, {} };
                built.entries.reserve(notes.size());
                for (qsizetype i = 0; i < notes.size(); ++i) {
                    const QString& file = notes[i]->name;
                    built.entries.append(
                        noteEntry(paths[i], file.left(file.lastIndexOf(u'.')), name, headers[size_t(i)]));
                }
                if (built.entries.isEmpty()) {
                    return std::nullopt;
                }
                return built;
            });
        if (!made && group) {
            // a folder kept as it was: its notes' headers stay too (this pass read none of them)
            cache.headers.keep(
                group->entries, [](const MeetingHistoryEntry& entry) -> const QString& { return entry.fileURL; });
        }
        return group;
    };
    QList<Group> groups;
    for (std::optional<Group>& group :
        QtConcurrent::blockingMapped<QList<std::optional<Group>>>(BackgroundWork::pool(), folders, folderGroup)) {
        if (group) {
            groups.append(std::move(*group));
        }
    }
    groups.append(loadAirtableEntries(archiveFolder));
    cache.root.endPass(rootPass);
    cache.folders.endPass(folderPass);
    cache.headers.endPass(headerPass);
    MeetingHeaderIndex::endListing(cache, archiveFolder);
    return groups;
}

MeetingHistoryEntry MeetingHistory::noteEntry(
    const QString& path, const QString& baseName, const QString& folder, const Header& header)
{
    return MeetingHistoryEntry { path, header.title ? *header.title : titleFromFileName(baseName), folder, path,
        header.isGranola ? MeetingHistoryEntry::SourceKind::granola() : MeetingHistoryEntry::SourceKind::meeting() };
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
        tables.removeIf(
            [](const QFileInfo& info) { return info.isDir() || info.suffix().toLower() != QStringLiteral("csv"); });
        std::sort(tables.begin(), tables.end(), smallestFirst);
        const QString label = QStringLiteral("Airtable: ") + base.fileName();
        Group group { label, {} };
        for (const QFileInfo& table : tables) {
            group.entries.append(MeetingHistoryEntry { table.filePath(), table.completeBaseName(), label,
                table.filePath(), MeetingHistoryEntry::SourceKind::airtable(base.fileName()) });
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
        return { std::nullopt, false };
    }
    // The header is at the top: a large note (a pasted log, an export) is read only that far,
    // to its last whole line, and a cut in the middle of a character is no error.
    constexpr qint64 headerBytes = 64 * 1024;
    QByteArray bytes = file.read(headerBytes);
    const bool whole = file.atEnd();
    if (!whole && bytes.lastIndexOf('\n') >= 0) {
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    }
    QStringDecoder decoder(
        QStringDecoder::Utf8, whole ? QStringDecoder::Flag::Stateless : QStringDecoder::Flag::Default);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return { std::nullopt, false };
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
                return { title, true };
            }
            isGranola = true;
            continue;
        }
        if (title) {
            if (isGranola) {
                return { title, true };
            }
            if (line.isEmpty() || line.startsWith(u"---") || line.startsWith(u"#")) {
                continue;
            }
            return { title, false };
        }
    }
    return { title, isGranola };
}
