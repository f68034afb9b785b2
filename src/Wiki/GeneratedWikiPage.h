#pragma once
#include "Support/FileVersion.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A wiki page as read from its file: the frontmatter keys the wiki uses and the body. Its
// identity (`id`) is the file path.
struct GeneratedWikiPage {
    QString url;
    QString title;
    QString type;
    std::optional<QString> pageID;
    std::optional<QString> entityID;
    std::optional<QString> sourceMeetingPath;
    QString body;
    std::optional<QDateTime> updatedAt;
    bool userEdited = false;
    bool pendingGeneratedUpdate = false;
    // The version of the text it was read from: an edit is written over that version only.
    std::optional<FileVersion> fileVersion;

    const QString& id() const { return url; }
    bool operator==(const GeneratedWikiPage&) const = default;
};
