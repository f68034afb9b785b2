// Setting the derived 2vo Vorez aside: the generated pages, the archive's change log and the
// meeting card cache move into a new dated folder with a manifest, and the sidebar shows the
// emptied 2vo Vorez. The move is all or nothing: when an item cannot move (or the manifest
// cannot be written) the items already moved go back, latest first, and the new folder is
// removed. Main thread, synchronous.
#include "App/MainWindow/MeetingWindowState.h"

#include "Support/AtomicFile.h"
#include "Support/InternetDateTime.h"
#include "Wiki/WikiClock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Moves a fixed list of derived folders out of the wiki root into a newly made archive folder and
// records the result in a JSON manifest. The destination folder gets a free name first, then each
// item present is moved and remembered, then the manifest is written, and the window's wiki state
// changes last. The list of remembered moves feeds both the manifest and the rollback, so an item
// belongs in it only once its move has succeeded.
struct ArchivedItem {
    const char* relativePath;
    const char* label;
};

// Paths are relative to the wiki root and are kept below the archive folder, so ".indexes/_cards"
// lands in "<folder>/.indexes/_cards" while its siblings in ".indexes" stay behind.
constexpr ArchivedItem archivedItems[] = {
    { "wikis", "2vo Vorez pages" },
    { ".vorntsaffel/history", "Vornt Saffel history" },
    { ".indexes/_cards", "2vo Vorez meeting card cache" },
};

struct MovedArchiveItem {
    QString label;
    QString from;
    QString to;
};

std::filesystem::path archiveFsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString archiveErrorText(const QString& path, const std::error_code& error)
{
    return path + QStringLiteral(": ") + QString::fromStdString(error.message());
}

bool archiveEntryExists(const QString& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // existing entry. The error overload keeps a failed lookup from throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(archiveFsPath(path), error));
}

// "yyyy-MM-dd HHmmss" of the local time, ASCII digits whatever the locale.
QString archiveTimestamp(const QDateTime& now)
{
    // 5 March 2024, 14:07:09 gives "2024-03-05 140709"; without colons it can serve as part of a
    // folder name.
    return QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd HHmmss"));
}

// Removes `folder` and the empty folders inside it; a folder that still holds a file stays.
void removeEmptyArchiveFolders(const QString& folder)
{
    // Leaving out symbolic links keeps the recursion inside `folder`.
    const QStringList children
        = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& child : children) {
        removeEmptyArchiveFolders(folder + QLatin1Char('/') + child);
    }
    // rmdir refuses a folder that is not empty, and that refusal is what protects remaining files.
    // Children must therefore be handled first.
    QDir().rmdir(folder);
}

QByteArray archiveManifest(const QString& root, const QList<MovedArchiveItem>& moved)
{
    QJsonArray artifacts;
    for (const MovedArchiveItem& item : moved) {
        artifacts.append(QJsonObject { { QStringLiteral("label"), item.label }, { QStringLiteral("from"), item.from },
            { QStringLiteral("to"), item.to } });
    }
    // The two source_data entries are constants, not the result of a check, so a new entry in
    // archivedItems must not make them untrue.
    const QJsonObject manifest {
        { QStringLiteral("archived_at"), InternetDateTime::format(WikiClock::now()) },
        { QStringLiteral("archive_root"), root },
        { QStringLiteral("source_data_preserved"), true },
        { QStringLiteral("source_data_note"),
            QStringLiteral(
                "Dated meeting files, recordings, imports, and source markdown were intentionally not moved.") },
        { QStringLiteral("moved_artifacts"), artifacts },
    };
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

} // namespace

std::expected<void, QString> MeetingWindowState::moveArchiveItem(const QString& from, const QString& to)
{
    const std::filesystem::path source = archiveFsPath(from);
    const std::filesystem::path target = archiveFsPath(to);
    std::error_code error;
    std::filesystem::rename(source, target, error);
    if (!error) {
        return {};
    }
    // Only a move between file systems falls through to copying; other rename errors are reported
    // at once.
    if (error != std::errc::cross_device_link) {
        return std::unexpected(archiveErrorText(from, error));
    }
    // Another file system: copy, and remove the source only once the copy is whole.
    std::filesystem::copy(
        source, target, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (error) {
        // A separate code keeps the cleanup from overwriting the copy error that is returned
        // below.
        std::error_code ignored;
        std::filesystem::remove_all(target, ignored);
        return std::unexpected(archiveErrorText(from, error));
    }
    std::filesystem::remove_all(source, error);
    if (error) {
        return std::unexpected(archiveErrorText(from, error));
    }
    return {};
}

QString MeetingWindowState::uniqueArchiveFolder(const QString& name, const QString& folder)
{
    const QDir destination(folder);
    QString candidate = destination.filePath(name);
    // Counting starts at 2, so a taken "X" leads to "X 2", then "X 3".
    for (int number = 2; archiveEntryExists(candidate); ++number) {
        candidate = destination.filePath(name + QLatin1Char(' ') + QString::number(number));
    }
    return candidate;
}

std::expected<QString, MeetingWindowStateError> MeetingWindowState::archiveSecondBrain(const QString& destination)
{
    const QString root = generatedWikiArchiveRoot().value_or(saveDirectory());
    const QString folder = uniqueArchiveFolder(
        QStringLiteral("Vornt Saffel 2vo Vorez Archive ") + archiveTimestamp(WikiClock::now()), destination);
    if (!QDir().mkpath(folder)) {
        return std::unexpected(MeetingWindowStateError::fileSystem(
            QStringLiteral("Could not create the folder ") + folder + QLatin1Char('.')));
    }
    // A set archiveItemMover replaces the default for the rollback too, since undo calls the same
    // `move`.
    const ArchiveItemMover move
        = archiveItemMover ? archiveItemMover : ArchiveItemMover(&MeetingWindowState::moveArchiveItem);
    QList<MovedArchiveItem> moved;
    // A failed move back is only printed and the loop goes on with the other items. Such an item
    // stays in the archive folder, which then survives the cleanup because it is not empty. The
    // caller receives `why`, the original failure.
    const auto undo = [&](const QString& why) {
        for (auto item = moved.crbegin(); item != moved.crend(); ++item) {
            if (auto back = move(item->to, item->from); !back) {
                std::printf("%s\n",
                    qUtf8Printable(
                        QStringLiteral("Failed to move back ") + item->to + QStringLiteral(": ") + back.error()));
            }
        }
        removeEmptyArchiveFolders(folder);
        return std::unexpected(MeetingWindowStateError::fileSystem(why));
    };

    for (const ArchivedItem& item : archivedItems) {
        const QString source = QDir(root).filePath(QLatin1String(item.relativePath));
        // A missing item is skipped, not an error, so the manifest may list fewer items than the
        // table.
        if (!archiveEntryExists(source)) {
            continue;
        }
        const QString target = QDir(folder).filePath(QLatin1String(item.relativePath));
        const QString parent = QFileInfo(target).path();
        // A rename does not create parent folders. For "wikis" the parent is the archive folder
        // itself, and mkpath succeeds on an existing folder.
        if (!QDir().mkpath(parent)) {
            return undo(QStringLiteral("Could not create the folder ") + parent + QLatin1Char('.'));
        }
        if (auto done = move(source, target); !done) {
            return undo(done.error());
        }
        moved.append({ QLatin1String(item.label), source, target });
    }
    if (moved.isEmpty()) {
        removeEmptyArchiveFolders(folder);
        return std::unexpected(MeetingWindowStateError::nothingToArchive());
    }
    // Written after the moves because it lists them, and before the state changes so that a failed
    // write can still be undone.
    if (auto written = AtomicFile::write(
            QDir(folder).filePath(QStringLiteral("archive-manifest.json")), archiveManifest(root, moved));
        !written) {
        return undo(written.error());
    }
    // Reached only after everything succeeded; the error returns above leave the root and the
    // sidebar folders as they were.
    setGeneratedWikiArchiveRoot(root);
    setGeneratedWikiFolders(makeGeneratedWikiFolders(root));
    return folder;
}
