#pragma once
#include "Meeting/MeetingHistoryEntry.h"
#include "Support/FileStampCache.h"
#include "Support/FolderScan.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class MeetingHeaderIndex;

// The archive as the main window's sidebar lists it: one group per non-hidden first-level folder
// that holds markdown notes (day folders, newest first, by name in code-point order, largest
// first), then one group per exported spreadsheet base ("Airtable: " and its name, by name in the
// locale's case-insensitive order). Nothing is reported: what cannot be read is left out, and a
// note that cannot be read is listed under its file-name title.
//
// Stateless; any thread (it reads the disk: callers keep it off the main thread).
struct MeetingHistory {
    struct Group {
        QString date; // the group's label
        QList<MeetingHistoryEntry> entries;

        friend bool operator==(const Group&, const Group&) = default;
    };

    // What a note's first lines tell: its "# " title and whether it was imported from Granola.
    struct Header {
        std::optional<QString> title;
        bool isGranola = false;
    };
    // What a listing keeps for the next one: the archive's day folders, each folder's group while
    // the folder and its notes keep their stamps, and each note's header while the note keeps its
    // size and modification time. With an `index` the headers are also kept on disk: read at the
    // first listing of an archive folder, written again after a listing that changed them.
    struct ListingCache {
        FolderScanCache<QStringList> root;
        FolderScanCache<std::optional<Group>> folders;
        FileStampCache<Header> headers;
        std::shared_ptr<MeetingHeaderIndex> index;
        QString indexedFolder;
        quint64 indexedChanges = 0;
    };

    static QList<Group> loadEntries(const QString& archiveFolder);
    // The same listing, read through `cache`: an unchanged archive costs one stat per folder and
    // note. The exported tables are listed afresh.
    static QList<Group> loadEntries(const QString& archiveFolder, ListingCache& cache);

private:
    static Header readHeader(const QString& fileURL);
    static MeetingHistoryEntry noteEntry(
        const QString& path, const QString& baseName, const QString& folder, const Header& header);
    static QList<Group> loadAirtableEntries(const QString& archiveFolder);
};
