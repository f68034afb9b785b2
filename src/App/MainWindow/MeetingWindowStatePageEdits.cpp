// The three edits of a 2vo Vorez page from the main window: a saved body, a rename and a type
// change. Each rereads the page file, writes the new text (to its new place when the name or
// folder changes, the old file removed afterwards), records each file change in the archive's
// change log only once that change has happened, reloads the sidebar's 2vo Vorez folders and
// gives the page read back from disk. Main thread, synchronous.
#include "App/MainWindow/MeetingWindowState.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/GuardedFileWrite.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "Wiki/VorntSaffelHistoryStore.h"
#include "Wiki/WikiClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using PageResult = std::expected<GeneratedWikiPage, MeetingWindowStateError>;

// Bytes that are not UTF-8 are an error here, so no edit is built on text that would lose
// something when written back. Both errors name the path, since they reach the caller as they are.
std::expected<QString, MeetingWindowStateError> readPageText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(MeetingWindowStateError::fileSystem(path + QStringLiteral(": ") + file.errorString()));
    }
    const auto text = GeneratedWikiPaths::decodeUtf8(file.readAll());
    if (!text) {
        return std::unexpected(MeetingWindowStateError::fileSystem(path + QStringLiteral(" is not UTF-8 text.")));
    }
    return *text;
}

// Writes `text` over a page that still holds `readText` (in place) or where no file is (a move),
// so that a change made in another program since the read is never replaced.
std::expected<void, MeetingWindowStateError> writePageText(
    const QString& path, const QString& text, const std::optional<QString>& readText)
{
    // Without `readText` the write expects no file at the path, so a page that appeared there in
    // the meantime is not overwritten.
    FileVersion expected = FileVersion::absent();
    if (readText) {
        const auto bytes = FileVersion::currentBytes(path);
        if (!bytes) {
            return std::unexpected(MeetingWindowStateError::fileSystem(path + QStringLiteral(": ") + bytes.error()));
        }
        // `bytes` has an outer layer for a failed read and an inner one that is empty when the
        // file is gone. A missing file, undecodable bytes and different text all count as changed.
        if (!*bytes || GeneratedWikiPaths::decodeUtf8(**bytes) != *readText) {
            return std::unexpected(MeetingWindowStateError::fileSystem(
                GuardedFileWrite::notSaved(path, QStringLiteral("The page was changed in another program"))));
        }
        // The version comes from the very bytes just compared, so a change made between this check
        // and the write is still noticed by the guarded replace.
        expected = FileVersion::of(**bytes);
    }
    if (auto written = GuardedFileWrite::replace(path, text.toUtf8(), expected); !written) {
        return std::unexpected(MeetingWindowStateError::fileSystem(
            GuardedFileWrite::notSaved(path, GuardedFileWrite::describe(written.error()))));
    }
    return {};
}

// To be called once the new file is written; before that, this would delete the sole copy of the
// page.
std::expected<void, MeetingWindowStateError> removeOldPage(const QString& path)
{
    QFile file(path);
    if (!file.remove()) {
        return std::unexpected(MeetingWindowStateError::fileSystem(path + QStringLiteral(": ") + file.errorString()));
    }
    return {};
}

// Callers get the page as the disk now holds it, not one assembled from the text they meant to
// write. A failed read is returned as an error although the write before it has succeeded.
PageResult readBackPage(const QString& path)
{
    const auto text = readPageText(path);
    if (!text) {
        return std::unexpected(text.error());
    }
    return GeneratedWikiPaths::parsePage(*text, path);
}

// Makes two spellings of a path comparable: “/notes/./a.md” and “/notes/b/../a.md” both become
// “/notes/a.md”.
QString standardizedPagePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The path below the archive folder, or the full path of a file outside it.
QString pathForMetadata(const QString& file, const QString& archiveRoot)
{
    return MeetingWindowState::relativePath(file, archiveRoot).value_or(file);
}

// Expects a normalized type. One without a label comes back unchanged, so “topic” appears as
// “topic” in a message.
QString typeLabel(const QString& normalizedType)
{
    if (normalizedType == QLatin1String("person")) {
        return QStringLiteral("Person");
    }
    if (normalizedType == QLatin1String("company")) {
        return QStringLiteral("Company");
    }
    if (normalizedType == QLatin1String("concept")) {
        return QStringLiteral("Concept");
    }
    return normalizedType;
}

// Wider than the test for a type change, which asks isEntityPageType alone: topics and claims are
// let in here by name.
bool isRenamablePageType(const QString& type)
{
    return MeetingWindowState::isEntityPageType(type) || type == QLatin1String("topic")
        || type == QLatin1String("claim");
}

// An empty `before` stands for a file that is new at its path, an empty `after` for one that was
// removed; an edit in place has both.
void recordUserChange(const QString& archiveRoot, const QString& file, const QString& operation, const QString& summary,
    const std::optional<QString>& before, const std::optional<QString>& after,
    const VorntSaffelHistoryStore::Metadata& metadata)
{
    VorntSaffelHistoryStore::recordFileChange(
        archiveRoot, file, VorntSaffelHistoryActor::user, operation, summary, before, after, metadata);
}

// A page's move or rewrite in place, with the events of the written file and, when it moved, of
// the old one: each recorded once its change succeeded.
struct PageRewrite {
    QString archiveRoot;
    QString oldPath;
    QString targetPath;
    // Serves twice: as the text an in-place write must still find on disk, and as the “before”
    // side of the change log.
    QString oldText;
    QString newText;
    QString operation;
    QString summary;
    // Used just when the page moved, for the event about the file left behind.
    QString oldPathSummary;
    VorntSaffelHistoryStore::Metadata metadata;

    // Compares standardized paths, so a target that is merely spelled differently does not make
    // run delete the file it has just written.
    bool inPlace() const { return standardizedPagePath(targetPath) == standardizedPagePath(oldPath); }

    // Write, record, remove, record: the new file exists before the old one goes, so a failure at
    // any step leaves the page in at least one place. If the removal fails, the new file and its
    // event stay and the error is returned.
    std::expected<void, MeetingWindowStateError> run() const
    {
        if (auto written = writePageText(targetPath, newText, inPlace() ? std::optional(oldText) : std::nullopt);
            !written) {
            return written;
        }
        const bool moved = !inPlace();
        // A copy takes the extra “old_path” entry, so the event for the old file, whose own path
        // says the same, goes without it.
        VorntSaffelHistoryStore::Metadata eventMetadata = metadata;
        eventMetadata.insert(QStringLiteral("old_path"), pathForMetadata(oldPath, archiveRoot));
        // A moved page is new at its target, so its event has no earlier text; the old text goes
        // with the removal event instead.
        recordUserChange(archiveRoot, targetPath, operation, summary, moved ? std::nullopt : std::optional(oldText),
            newText, eventMetadata);
        if (!moved) {
            return {};
        }
        if (auto removed = removeOldPage(oldPath); !removed) {
            return removed;
        }
        recordUserChange(archiveRoot, oldPath, operation + QStringLiteral("_old_path"), oldPathSummary, oldText,
            std::nullopt, metadata);
        return {};
    }
};

// The rewrite done, the sidebar's folders reloaded, the page read back.
PageResult finishPageRewrite(MeetingWindowState& state, const PageRewrite& rewrite)
{
    // A failed rewrite returns before the folders are reloaded.
    if (auto done = rewrite.run(); !done) {
        return std::unexpected(done.error());
    }
    state.loadGeneratedWikiFolders();
    return readBackPage(rewrite.targetPath);
}

} // namespace

// The edit is applied to the text now on disk, not to the text the view was given, and then
// guarded twice: against the version the view read, and against a change during the write itself.
// Either conflict leaves the file alone, keeps the edit in the change log and returns
// changedElsewhere with the place of the kept text.
PageResult MeetingWindowState::saveGeneratedWikiPage(const GeneratedWikiPage& page, const QString& body)
{
    const auto bytes = FileVersion::currentBytes(page.url);
    if (!bytes || !*bytes) {
        return std::unexpected(readPageText(page.url).error());
    }
    const auto text = GeneratedWikiPaths::decodeUtf8(**bytes);
    if (!text) {
        return std::unexpected(MeetingWindowStateError::fileSystem(page.url + QStringLiteral(" is not UTF-8 text.")));
    }
    const QString newBody = bodyPreservingOldTitleAlias(body, page.title);
    const QString newText = replaceBodyAndMarkUserEdited(*text, newBody);
    const QString archiveRoot = saveDirectory();
    // The file must still hold what the view read (a page's version is of its text as read); a
    // change made elsewhere since is kept.
    std::optional<QByteArray> changedTo;
    // A page without a version skips this check and relies on the guarded replace. On a mismatch
    // the write is not tried at all.
    if (page.fileVersion && *page.fileVersion != FileVersion::of(text->toUtf8())) {
        changedTo = **bytes;
    } else if (auto written = GuardedFileWrite::replace(page.url, newText.toUtf8(), FileVersion::of(**bytes));
               !written) {
        // Only a changed file is a conflict. Other write errors, such as a full disk, return at
        // once and leave no event.
        const auto* changed = std::get_if<GuardedFileWrite::Changed>(&written.error());
        if (changed == nullptr) {
            return std::unexpected(MeetingWindowStateError::fileSystem(
                GuardedFileWrite::notSaved(page.url, GuardedFileWrite::describe(written.error()))));
        }
        // If the file was deleted, empty bytes stand in for it, so that `changedTo` is still set
        // and the conflict branch below runs.
        changedTo = changed->current.value_or(QByteArray());
    }
    if (changedTo) {
        // Both changed: the file stays as the other program left it; the edited text goes into
        // the change log as the "after" of an event whose "before" is that file.
        const std::optional<QString> theirs = GeneratedWikiPaths::decodeUtf8(*changedTo);
        // The user's body is put into the other program's text, so the kept version builds on the
        // newer file. If those bytes cannot be decoded, the text read at the start takes their
        // place.
        const QString ours = replaceBodyAndMarkUserEdited(theirs.value_or(*text), newBody);
        recordUserChange(archiveRoot, page.url, QStringLiteral("keep_conflicting_2nd_brain_page"),
            QStringLiteral("Kept user edits for 2vo Vorez page ") + page.title
                + QStringLiteral(" beside a version changed in another program."),
            theirs, ours,
            { { QStringLiteral("page_title"), page.title }, { QStringLiteral("page_type"), page.type },
                { QStringLiteral("source"), QStringLiteral("2nd_brain_editor") },
                { QStringLiteral("diff_summary"), diffSummary(page.body, newBody) } });
        // The path is put together here from the day and the hash of the kept text, not handed
        // back by the history store, so it has to follow the store's own naming of snapshots.
        const QString keptAt = QStringLiteral(".vorntsaffel/history/snapshots/")
            + VorntSaffelHistoryStore::dayString(WikiClock::now()) + QLatin1Char('/')
            + VorntSaffelHistoryStore::stableHash(ours) + QStringLiteral("-after.md");
        return std::unexpected(MeetingWindowStateError::changedElsewhere(keptAt));
    }
    // Reached only after a successful write; the earlier text is the one read at the start, which
    // the replace required to be still there.
    recordUserChange(archiveRoot, page.url, QStringLiteral("edit_2nd_brain_page"),
        QStringLiteral("Saved user edits for 2vo Vorez page ") + page.title + QLatin1Char('.'), *text, newText,
        { { QStringLiteral("page_title"), page.title }, { QStringLiteral("page_type"), page.type },
            { QStringLiteral("source"), QStringLiteral("2nd_brain_editor") },
            { QStringLiteral("diff_summary"), diffSummary(page.body, newBody) } });
    loadGeneratedWikiFolders();
    return readBackPage(page.url);
}

// The checks run from cheap to costly, and nothing on disk changes until finishPageRewrite.
PageResult MeetingWindowState::renameGeneratedWikiPage(const GeneratedWikiPage& page, const QString& newName)
{
    // Trimming comes first, so a name of spaces counts as empty and “ Ada ” equals the title
    // “Ada”.
    const QString name = newName.trimmed();
    if (name.isEmpty()) {
        return std::unexpected(MeetingWindowStateError::emptyName());
    }
    if (!isRenamablePageType(page.type)) {
        return std::unexpected(MeetingWindowStateError::notRenamable());
    }
    // An unchanged name returns the page as given, without a read, a write or an event.
    if (name == page.title) {
        return page;
    }
    const auto text = readPageText(page.url);
    if (!text) {
        return std::unexpected(text.error());
    }
    const QString archiveRoot = saveDirectory();
    // The file name follows from the slug of the new name. When that gives the present file name,
    // the page is rewritten where it is. The metadata stays empty for now because it needs the
    // target path worked out here.
    PageRewrite rewrite { archiveRoot, page.url,
        QFileInfo(page.url).dir().filePath(MarkdownArchivePaths::slugForIndexEntry(name) + QStringLiteral(".md")),
        *text, renameGeneratedWikiText(*text, page, name), QStringLiteral("rename_2nd_brain_page"),
        QStringLiteral("Renamed 2vo Vorez page from ") + page.title + QStringLiteral(" to ") + name + QLatin1Char('.'),
        QStringLiteral("Moved old 2vo Vorez page path for ") + page.title + QLatin1Char('.'), {} };
    // An in-place target exists by nature, as it is the page itself, so the test is for moves. It
    // gives a clear “name taken” error; a file that turns up later is still caught by the write.
    if (!rewrite.inPlace() && QFileInfo::exists(rewrite.targetPath)) {
        return std::unexpected(MeetingWindowStateError::pageNameTaken(name));
    }
    rewrite.metadata = { { QStringLiteral("old_name"), page.title }, { QStringLiteral("new_name"), name },
        { QStringLiteral("new_path"), pathForMetadata(rewrite.targetPath, archiveRoot) },
        { QStringLiteral("page_type"), page.type }, { QStringLiteral("page_id"), page.pageID.value_or(QString()) },
        { QStringLiteral("entity_id"), page.entityID.value_or(QString()) } };
    return finishPageRewrite(*this, rewrite);
}

// The file keeps its name and changes its folder, the reverse of a rename, which keeps the folder.
PageResult MeetingWindowState::changeGeneratedWikiPageType(const GeneratedWikiPage& page, const QString& newType)
{
    // Normalized before any comparison, so the checks, the folder and the new text all work from
    // one spelling.
    const QString type = normalizedGeneratedWikiEntityType(newType);
    if (!isEntityPageType(page.type) || !isEntityPageType(type)) {
        return std::unexpected(MeetingWindowStateError::typeNotChangeable());
    }
    if (type == page.type) {
        return page;
    }
    const auto text = readPageText(page.url);
    if (!text) {
        return std::unexpected(text.error());
    }
    const QString archiveRoot = saveDirectory();
    const QString folder = GeneratedWikiPaths::root(archiveRoot) + QLatin1Char('/') + generatedWikiCategory(type);
    PageRewrite rewrite { archiveRoot, page.url, folder + QLatin1Char('/') + QFileInfo(page.url).fileName(), *text,
        changeGeneratedWikiTypeText(*text, page, type), QStringLiteral("change_2nd_brain_page_type"),
        QStringLiteral("Changed 2vo Vorez page ") + page.title + QStringLiteral(" from ") + typeLabel(page.type)
            + QStringLiteral(" to ") + typeLabel(type) + QLatin1Char('.'),
        QStringLiteral("Moved old 2vo Vorez page path for ") + page.title + QLatin1Char('.'), {} };
    // Tested before the folder is made, so a refused change leaves no new folder behind.
    if (!rewrite.inPlace() && QFileInfo::exists(rewrite.targetPath)) {
        return std::unexpected(MeetingWindowStateError::typeTargetTaken(typeLabel(type), page.title));
    }
    // The folder of a type without pages may not exist yet; mkpath also succeeds when it is
    // already there.
    if (!QDir().mkpath(folder)) {
        return std::unexpected(MeetingWindowStateError::fileSystem(
            QStringLiteral("Could not create the folder ") + folder + QLatin1Char('.')));
    }
    rewrite.metadata = { { QStringLiteral("page_title"), page.title }, { QStringLiteral("old_type"), page.type },
        { QStringLiteral("new_type"), type },
        { QStringLiteral("new_path"), pathForMetadata(rewrite.targetPath, archiveRoot) },
        { QStringLiteral("page_id"), page.pageID.value_or(QString()) },
        { QStringLiteral("entity_id"), page.entityID.value_or(QString()) } };
    return finishPageRewrite(*this, rewrite);
}
