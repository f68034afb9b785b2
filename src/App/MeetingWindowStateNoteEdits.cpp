// Writing a meeting tab's note back to its file, and renaming that file after the meeting's
// title. Only an edited note is written; a failed write is reported (standard output
// and `noteSaveError`) and keeps the tab edited, and the change log hears of a save only once the
// file holds it. Main thread, synchronous.
#include "App/MeetingWindowState.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/AtomicFile.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "Wiki/VorntSaffelHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

void printNoteEditLine(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// The note's text as it is on disk; nothing when it cannot be read as UTF-8.
std::optional<QString> previousNoteText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return GeneratedWikiPaths::decodeUtf8(file.readAll());
}

} // namespace

void MeetingWindowState::setNoteSaveError(const std::optional<QString>& value)
{
    if (noteSaveError_ != value) {
        noteSaveError_ = value;
        Q_EMIT noteSaveErrorChanged();
    }
}

void MeetingWindowState::saveActiveTab()
{
    saveTab(activeTab());
}

void MeetingWindowState::saveTab(const std::shared_ptr<OpenMeetingTab>& tab)
{
    if (!tab || !tab->fileURL() || !tab->isEdited()) {
        return;
    }
    const QString file = *tab->fileURL();
    const MeetingTranscript& transcript = *tab->transcript();
    const QString text = MeetingMarkdownWriter::renderMarkdown(transcript);
    const std::optional<QString> previous = previousNoteText(file);
    if (auto written = AtomicFile::write(file, text.toUtf8()); !written) {
        const QString message = QStringLiteral("Failed to save ") + QFileInfo(file).fileName() + QStringLiteral(": ") + written.error();
        printNoteEditLine(message);
        setNoteSaveError(message);
        return;
    }
    tab->markSaved();
    setNoteSaveError(std::nullopt);
    const QString name = transcript.meetingName();
    VorntSaffelHistoryStore::recordFileChange(saveDirectory(), file, VorntSaffelHistoryActor::user, QStringLiteral("edit_meeting_note"),
                                              QStringLiteral("Saved meeting note edits for ") + name + QLatin1Char('.'), previous, text,
                                              {{QStringLiteral("meeting_name"), name}, {QStringLiteral("source"), QStringLiteral("meeting_editor")}});
}

void MeetingWindowState::renameActiveTab()
{
    renameTab(activeTab());
}

void MeetingWindowState::renameTab(const std::shared_ptr<OpenMeetingTab>& tab)
{
    if (!tab || !tab->fileURL()) {
        return;
    }
    const QString file = *tab->fileURL();
    const QString target =
        QFileInfo(file).dir().filePath(MeetingMarkdownWriter::slugify(tab->transcript()->meetingName()) + QStringLiteral(".md"));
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
    printNoteEditLine(QStringLiteral("Renamed ") + QFileInfo(file).fileName() + QStringLiteral(" \u2192 ") + QFileInfo(target).fileName());
}
