/*
 * Picks a file name for an exported chat and writes it into the archive's day folder without
 * overwriting foreign or edited text. The name comes from the messages, but the identity check
 * compares the heading of the new text with that of the file already there. Candidates are tried
 * in order until one can be written or a write fails outright.
 */
#include "SaffelChat/SaffelChatNote.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Support/AtomicFile.h"
#include "Support/GraphemeClusters.h"
#include "Support/GuardedFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The title line, the blank line and the date line: what tells one conversation from another.
QByteArray noteHeading(const QByteArray& text)
{
    // Starting at -1 makes the first search begin at offset 0. The third line feed itself is left
    // out, and a text with fewer than three is its own heading.
    qsizetype end = -1;
    for (int line = 0; line < 3; ++line) {
        end = text.indexOf('\n', end + 1);
        if (end < 0) {
            return text;
        }
    }
    return text.left(end);
}

} // namespace

QString SaffelChatNote::titleSource(const QList<SaffelChatMessage>& messages)
{
    for (const SaffelChatMessage& message : messages) {
        if (message.role == SaffelChatMessage::Role::user) {
            return message.text;
        }
    }
    return QStringLiteral("zo-chat");
}

QString SaffelChatNote::fileName(const QList<SaffelChatMessage>& messages)
{
    return QStringLiteral("zo-") + MeetingMarkdownWriter::slugify(GraphemeClusters::prefix(titleSource(messages), 40))
        + QStringLiteral(".md");
}

std::expected<SaffelChatNote::Saved, QString> SaffelChatNote::save(const QList<SaffelChatMessage>& messages,
    const QString& markdown, const QString& archiveRoot, const QDateTime& savedAt,
    const QHash<QString, FileVersion>& written)
{
    const QString folder = QDir(archiveRoot).filePath(MeetingMarkdownWriter::dateFolderName(savedAt));
    if (!AtomicFile::makeDirectories(folder)) {
        return std::unexpected(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    const QByteArray data = markdown.toUtf8();
    const QByteArray heading = noteHeading(data);
    const QString name = fileName(messages);
    // Drops the three characters of ".md" so a number can go before the extension: "zo-hi.md",
    // then "zo-hi-2.md".
    const QString stem = name.chopped(3);
    for (int suffix = 1;; ++suffix) {
        const QString path
            = QDir(folder).filePath(suffix == 1 ? name : stem + u'-' + QString::number(suffix) + QStringLiteral(".md"));
        const auto existing = QFileInfo(path).isFile()
            ? FileVersion::currentBytes(path)
            : std::expected<std::optional<QByteArray>, QString>(std::nullopt);
        // Stays absent when no file has this name, so the write below expects to create it.
        FileVersion expected = FileVersion::absent();
        if (existing && *existing) {
            const QByteArray& bytes = **existing;
            const FileVersion onDisk = FileVersion::of(bytes);
            const bool ours = noteHeading(bytes) == heading;
            // The prefix test covers a note missing from `written`, for example one saved by an
            // earlier process, if the thread has only grown since.
            const bool untouched = written.value(path) == onDisk || data.startsWith(bytes);
            if (!ours || !untouched) {
                continue; // another conversation's note, or this one's edited elsewhere: kept
            }
            expected = onDisk;
        } else if (!existing) {
            continue; // unreadable: left alone
        }
        const auto saved = GuardedFileWrite::replace(path, data, expected);
        if (saved) {
            return Saved { path, *saved };
        }
        if (std::holds_alternative<GuardedFileWrite::Failed>(saved.error())) {
            return std::unexpected(GuardedFileWrite::describe(saved.error()));
        }
        // changed in the moment between the look and the write: the next name
    }
}
