/*
 * Builds the attachment for a picked entry: `from` takes the file, title and glyph from whichever
 * kind the entry holds, then lets `relative` decide whether the file lies under the archive root.
 * The paths are compared as text only; no file is opened.
 */
#include "MainWindow/QAAttachment.h"

#include "Indexing/MarkdownArchivePaths.h"

#include <QDir>

std::optional<QString> QAAttachment::relative(const QString& file, const QString& root)
{
    const QString filePath = QDir::cleanPath(file);
    QString rootPath = QDir::cleanPath(root);
    // cleanPath drops a trailing slash, so it is put back to end the match at a folder name: root
    // "/a/arc" must not accept "/a/arc2/x.md". The root "/" keeps its slash and gets no second
    // one.
    if (!rootPath.endsWith(u'/')) {
        rootPath += u'/';
    }
    if (!filePath.startsWith(rootPath)) {
        return std::nullopt;
    }
    // The prefix includes the slash, so "/a/arc/n/x.md" gives "n/x.md" with no leading slash.
    return filePath.mid(rootPath.size());
}

std::optional<QAAttachment> QAAttachment::from(const CommandKHaystackEntry& entry, const QString& archiveRoot)
{
    using Kind = CommandKHaystackEntry::Kind;
    QString file;
    QAAttachment attachment;
    attachment.id = CommandKHaystackEntry::idFor(entry.kind);
    if (const auto* wiki = entry.kind.as<Kind::Wiki>()) {
        file = wiki->item.fileURL;
        attachment.title = wiki->item.title;
        attachment.kindGlyph = wiki->folderTitle == QStringLiteral("People") ? QStringLiteral("person.crop.circle")
                                                                             : QStringLiteral("books.vertical");
    } else if (const auto* person = entry.kind.as<Kind::Person>()) {
        file = MarkdownArchivePaths::entryURL(archiveRoot, person->kind, person->item.slug);
        attachment.title = person->item.canonicalName;
        attachment.kindGlyph = QStringLiteral("person.crop.circle");
    } else if (const auto* meeting = entry.kind.as<Kind::Meeting>()) {
        file = meeting->entry.fileURL;
        attachment.title = meeting->entry.name;
        attachment.kindGlyph = QStringLiteral("doc.text");
    } else {
        // Every kind not matched above is read as a note, so a new kind needs its own branch
        // before this one.
        const auto* note = entry.kind.as<Kind::Note>();
        file = note->entry.fileURL;
        attachment.title = note->entry.name;
        attachment.kindGlyph = QStringLiteral("note.text");
    }
    auto relativePath = relative(file, archiveRoot);
    if (!relativePath) {
        return std::nullopt;
    }
    attachment.relativePath = *relativePath;
    return attachment;
}
