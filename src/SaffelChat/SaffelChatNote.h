#pragma once
#include "SaffelChat/SaffelChatMessage.h"
#include "Support/FileVersion.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <expected>

// A chat with Zo kept as a markdown note in the meeting archive: "<archive>/<day of saving>/zo-<slug>.md",
// the slug made from the first 40 characters of the first user message ("zo-chat" without one).
// The text is the session's export. A note never replaces another conversation's note: when the
// name is taken by a file whose first three lines (title, blank line, date line) differ from the
// new text's, "-2", "-3", … is added, and the first free name or the one holding this
// conversation is used. The note of this conversation may have been edited in another program
// since: it is replaced only while it holds what this process last wrote there (`written`), or
// when the new text begins with all of it (the thread only grew); otherwise it stays and the new
// text takes the next free name. Main thread (the write is small and synchronous).
struct SaffelChatNote {
    // The text the file name is made from: the first user message of all messages, else "zo-chat".
    static QString titleSource(const QList<SaffelChatMessage>& messages);
    // "zo-" + slug + ".md".
    static QString fileName(const QList<SaffelChatMessage>& messages);
    struct Saved {
        QString path;
        FileVersion version;
    };
    // Writes `markdown` atomically in UTF-8 into the day folder of `savedAt` in `archiveRoot`;
    // returns the file's path and what it now holds, or the file system's error. `written`: the
    // versions this process last wrote, by path.
    static std::expected<Saved, QString> save(const QList<SaffelChatMessage>& messages, const QString& markdown,
        const QString& archiveRoot, const QDateTime& savedAt, const QHash<QString, FileVersion>& written = {});
};
