#pragma once
#include "MainWindow/CommandKHaystackEntry.h"

#include <QString>

#include <optional>

// A reference to an archive file that goes with the next question of the ask panel: a meeting
// or note, a generated page or a dossier. It carries only the file's path relative to the
// archive root (no content is read), the chip's title and symbol name, and the id of the item it
// was picked from (one attachment per id). A value; any thread.
struct QAAttachment {
    QString id;
    QString title;
    QString relativePath;
    QString kindGlyph;

    // Nothing when the item's file lies outside the archive root.
    static std::optional<QAAttachment> from(const CommandKHaystackEntry& entry, const QString& archiveRoot);
    // The file's path below the root after both are cleaned of "." and ".." segments, matched
    // by whole folder names; nothing outside the root.
    static std::optional<QString> relative(const QString& file, const QString& root);

    friend bool operator==(const QAAttachment&, const QAAttachment&) = default;
};
