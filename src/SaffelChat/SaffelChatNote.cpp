#include "SaffelChat/SaffelChatNote.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Support/AtomicFile.h"
#include "Support/GraphemeClusters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The title line, the blank line and the date line: what tells one conversation from another.
QByteArray noteHeading(const QByteArray& text)
{
    qsizetype end = -1;
    for (int line = 0; line < 3; ++line) {
        end = text.indexOf('\n', end + 1);
        if (end < 0) {
            return text;
        }
    }
    return text.left(end);
}

}  // namespace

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
    return QStringLiteral("zo-") + MeetingMarkdownWriter::slugify(GraphemeClusters::prefix(titleSource(messages), 40)) +
           QStringLiteral(".md");
}

std::expected<QString, QString> SaffelChatNote::save(const QList<SaffelChatMessage>& messages, const QString& markdown,
                                                     const QString& archiveRoot, const QDateTime& savedAt)
{
    const QString folder = QDir(archiveRoot).filePath(MeetingMarkdownWriter::dateFolderName(savedAt));
    if (!AtomicFile::makeDirectories(folder)) {
        return std::unexpected(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    const QByteArray data = markdown.toUtf8();
    const QByteArray heading = noteHeading(data);
    const QString name = fileName(messages);
    const QString stem = name.chopped(3);
    QString path = QDir(folder).filePath(name);
    for (int suffix = 2;; ++suffix) {
        QFile existing(path);
        if (!QFileInfo(path).isFile() || !existing.open(QIODevice::ReadOnly)) {
            break;
        }
        if (noteHeading(existing.read(data.size() + 1)) == heading) {
            break;
        }
        path = QDir(folder).filePath(stem + u'-' + QString::number(suffix) + QStringLiteral(".md"));
    }
    if (auto written = AtomicFile::write(path, data); !written) {
        return std::unexpected(written.error());
    }
    return path;
}
