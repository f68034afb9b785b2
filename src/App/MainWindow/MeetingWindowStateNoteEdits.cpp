// Writing a meeting tab's note back to its file, renaming that file after the meeting's title,
// and following the file while its tab is open. Only an edited note is written, and only over the
// version the tab last read or wrote (GuardedFileWrite): a note changed in another program is
// taken into a tab without edits of its own, and when both changed the file stays as the other
// program left it while the tab's version goes beside it as a conflict copy, with a notice in the
// tab and an event in the change log. A failed write ("The disk is full: “x.md” was not saved") is
// reported (standard output and `noteSaveError`) and keeps the tab edited, so that the file is not
// read back over the unsaved text and the next save tries again; the change log hears of a save
// only once the file holds it. Main thread, synchronous.
#include "App/MainWindow/MeetingWindowState.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/GuardedFileWrite.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "Wiki/VorntSaffelHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <cstdio>

namespace {

void printNoteEditLine(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Every field the note file holds, taken from a fresh read of it (one announcement per field).
// The tab's own start and end stay while the file's date line is the one the tab writes: a line
// the reader cannot turn into a time must not make the note start now.
void adoptNoteFields(MeetingTranscript& into, MeetingTranscript& from)
{
    const bool sameDateLine = !from.keptDateLine
        || MeetingMarkdownWriter::renderMarkdown(into).contains(*from.keptDateLine + QLatin1Char('\n'));
    into.setMeetingName(from.meetingName());
    if (!sameDateLine) {
        into.setStartDate(from.startDate());
        into.setEndDate(from.endDate());
    }
    into.setNotes(from.notes());
    into.setSegments(from.segments());
    into.setAttendees(from.attendees());
    into.setSummary(from.summary());
    into.setArticleBody(from.articleBody());
    into.importedFrom = from.importedFrom;
    into.sourceURL = from.sourceURL;
    into.keptFrontmatter = from.keptFrontmatter;
    into.keptDateLine = from.keptDateLine;
    into.keptSections = from.keptSections;
}

QString quotedName(const QString& path)
{
    return QStringLiteral("\u201C") + QFileInfo(path).fileName() + QStringLiteral("\u201D");
}

} // namespace

void MeetingWindowState::setNoteSaveError(const std::optional<QString>& value)
{
    if (noteSaveError_ != value) {
        noteSaveError_ = value;
        Q_EMIT noteSaveErrorChanged();
    }
}

std::expected<std::shared_ptr<OpenMeetingTab>, QString> MeetingWindowState::readNoteTab(const QString& path)
{
    // The version is taken before the parse reads the file: a change in between shows as a
    // change at the next look, never as a version the tab did not read.
    const auto version = FileVersion::current(path);
    if (!version) {
        return std::unexpected(version.error());
    }
    auto parsed = MeetingMarkdownWriter::parse(path);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    auto tab = std::make_shared<OpenMeetingTab>(std::shared_ptr<MeetingTranscript>(std::move(*parsed)), path);
    tab->setDiskVersion(*version);
    return tab;
}

void MeetingWindowState::saveActiveTab()
{
    saveTab(activeTab());
}

void MeetingWindowState::saveTab(const std::shared_ptr<OpenMeetingTab>& tab)
{
    // (a note shown read-only is only a part of its file, or another encoding's reading of it)
    if (!tab || !tab->fileURL() || !tab->isEdited() || !tab->isWritable()) {
        return;
    }
    const QString file = *tab->fileURL();
    const MeetingTranscript& transcript = *tab->transcript();
    const QString text = MeetingMarkdownWriter::renderMarkdown(transcript);
    const auto previousBytes = FileVersion::currentBytes(file);
    // A tab that never read its file (none is made so here) takes what is there as its base.
    const FileVersion expected = tab->diskVersion().value_or(
        previousBytes && *previousBytes ? FileVersion::of(**previousBytes) : FileVersion::absent());
    const auto written = GuardedFileWrite::replace(file, text.toUtf8(), expected);
    if (!written) {
        if (const auto* changed = std::get_if<GuardedFileWrite::Changed>(&written.error())) {
            keepBothVersions(tab, text, changed->current);
            return;
        }
        // the tab stays edited, so the watcher never reads the file back over the unsaved text
        const QString message = GuardedFileWrite::notSaved(file, GuardedFileWrite::describe(written.error()));
        printNoteEditLine(message);
        setNoteSaveError(message);
        return;
    }
    tab->setDiskVersion(*written);
    tab->markSaved();
    setNoteSaveError(std::nullopt);
    std::optional<QString> previous;
    if (previousBytes && *previousBytes) {
        previous = GeneratedWikiPaths::decodeUtf8(**previousBytes);
    }
    const QString name = transcript.meetingName();
    VorntSaffelHistoryStore::recordFileChange(saveDirectory(), file, VorntSaffelHistoryActor::user,
        QStringLiteral("edit_meeting_note"), QStringLiteral("Saved meeting note edits for ") + name + QLatin1Char('.'),
        previous, text,
        { { QStringLiteral("meeting_name"), name }, { QStringLiteral("source"), QStringLiteral("meeting_editor") } });
}

void MeetingWindowState::keepBothVersions(
    const std::shared_ptr<OpenMeetingTab>& tab, const QString& text, const std::optional<QByteArray>& onDisk)
{
    const QString file = *tab->fileURL();
    const auto copy = GuardedFileWrite::writeConflictCopy(
        file, text.toUtf8(), conflictClock ? conflictClock() : QDateTime::currentDateTime());
    if (!copy) {
        const QString message = GuardedFileWrite::notSaved(file, copy.error());
        printNoteEditLine(message);
        setNoteSaveError(message);
        return;
    }
    setNoteSaveError(std::nullopt);
    const QString name = tab->transcript()->meetingName();
    const QString root = saveDirectory();
    VorntSaffelHistoryStore::Metadata metadata { { QStringLiteral("meeting_name"), name },
        { QStringLiteral("source"), QStringLiteral("meeting_editor") },
        { QStringLiteral("conflict_with"), relativePath(file, root).value_or(file) } };
    if (onDisk) {
        metadata.insert(QStringLiteral("conflict_with_hash"),
            VorntSaffelHistoryStore::stableHash(GeneratedWikiPaths::decodeUtf8(*onDisk).value_or(QString())));
    }
    VorntSaffelHistoryStore::recordFileChange(root, *copy, VorntSaffelHistoryActor::user,
        QStringLiteral("keep_conflicting_meeting_note"),
        QStringLiteral("Kept meeting note edits for ") + name
            + QStringLiteral(" beside a version changed in another program."),
        std::nullopt, text, metadata);
    printNoteEditLine(QStringLiteral("Kept both versions of ") + QFileInfo(file).fileName() + QStringLiteral(": ")
        + QFileInfo(*copy).fileName());
    // The tab goes on with the copy, which holds what it shows; the notice opens either file.
    tab->setFileURL(*copy);
    if (const auto& session = tab->session()) {
        session->setFileURL(*copy);
    }
    tab->setDiskVersion(FileVersion::of(text.toUtf8()));
    tab->markSaved();
    const QString said = onDisk
        ? QStringLiteral("This note was changed in another program. Your version was saved beside it as ")
        : QStringLiteral("This note was moved or deleted in another program. Your version was saved as ");
    tab->setFileNotice(OpenMeetingTab::FileNotice {
        OpenMeetingTab::FileNotice::Kind::conflict, said + quotedName(*copy) + QLatin1Char('.'), file, *copy });
    followTabFiles();
}

void MeetingWindowState::followTabFile(const std::shared_ptr<OpenMeetingTab>& tab)
{
    if (!tab || !tab->fileURL() || tab->isRecording()) {
        return;
    }
    const std::optional<FileVersion> known = tab->diskVersion();
    if (!known) {
        return;
    }
    const QString file = *tab->fileURL();
    const auto bytes = FileVersion::currentBytes(file);
    if (!bytes) {
        return; // unreadable for the moment: looked at again at the next change or activation
    }
    const bool goneNotice = tab->fileNotice() && tab->fileNotice()->kind == OpenMeetingTab::FileNotice::Kind::gone;
    if (!*bytes) {
        if (known->exists() && !goneNotice) {
            tab->setFileNotice(OpenMeetingTab::FileNotice { OpenMeetingTab::FileNotice::Kind::gone,
                QStringLiteral(
                    "This note was moved or deleted in another program. Nothing is written back to its old place."),
                file, std::nullopt });
        }
        return;
    }
    const FileVersion now = FileVersion::of(**bytes);
    if (goneNotice) {
        tab->setFileNotice(std::nullopt);
    }
    if (now == *known || tab->isEdited()) {
        return; // an edited tab keeps both at its next save
    }
    auto parsed = MeetingMarkdownWriter::parse(file);
    if (!parsed) {
        writeFailureLine(QStringLiteral("MeetingWindowState: failed to load ") + QFileInfo(file).fileName()
            + QStringLiteral(": ") + parsed.error());
        return;
    }
    adoptNoteFields(*tab->transcript(), **parsed);
    tab->setDiskVersion(now);
    tab->markSaved();
}

QList<std::shared_ptr<OpenMeetingTab>> MeetingWindowState::openNoteTabs() const
{
    QList<std::shared_ptr<OpenMeetingTab>> all = tabs_;
    for (const auto& indexTab : indexTabs_) {
        if (const auto* meeting = indexTab->content().as<NavTabContent::MeetingContent>()) {
            all << meeting->tab;
        }
    }
    return all;
}

void MeetingWindowState::followTabFiles()
{
    QStringList watched;
    for (const auto& tab : openNoteTabs()) {
        followTabFile(tab);
        if (tab->fileURL()) {
            watched << *tab->fileURL() << QFileInfo(*tab->fileURL()).absolutePath();
        }
    }
    // An editor that saves by renaming a new file into place ends the watch on the old one, and
    // a deleted or moved file shows only in its folder: both are watched afresh every time.
    if (!noteWatcher_) {
        noteWatcher_ = new QFileSystemWatcher(this);
        connect(noteWatcher_, &QFileSystemWatcher::fileChanged, this, &MeetingWindowState::followTabFiles,
            Qt::QueuedConnection);
        connect(noteWatcher_, &QFileSystemWatcher::directoryChanged, this, &MeetingWindowState::followTabFiles,
            Qt::QueuedConnection);
    }
    watched.removeDuplicates();
    QStringList current = noteWatcher_->files() + noteWatcher_->directories();
    if (!current.isEmpty()) {
        noteWatcher_->removePaths(current);
    }
    QStringList existing;
    for (const QString& path : std::as_const(watched)) {
        if (QFileInfo::exists(path)) {
            existing << path;
        }
    }
    if (!existing.isEmpty()) {
        noteWatcher_->addPaths(existing);
    }
}

void MeetingWindowState::renameActiveTab()
{
    renameTab(activeTab());
}

void MeetingWindowState::renameTab(const std::shared_ptr<OpenMeetingTab>& tab)
{
    if (!tab || !tab->fileURL() || !tab->isWritable()) {
        return;
    }
    const QString file = *tab->fileURL();
    const QString target = QFileInfo(file).dir().filePath(
        MeetingMarkdownWriter::slugify(tab->transcript()->meetingName()) + QStringLiteral(".md"));
    if (QDir::cleanPath(target) == QDir::cleanPath(file) || QFileInfo::exists(target)) {
        saveTab(tab);
        return;
    }
    QFile note(file);
    if (!note.rename(target)) {
        printNoteEditLine(QStringLiteral("Failed to rename: ") + note.errorString());
        saveTab(tab);
        return;
    }
    tab->setFileURL(target);
    if (const auto& session = tab->session()) {
        session->setFileURL(target);
    }
    saveTab(tab);
    printNoteEditLine(QStringLiteral("Renamed ") + QFileInfo(file).fileName() + QStringLiteral(" \u2192 ")
        + QFileInfo(target).fileName());
    followTabFiles();
}
