#pragma once
#include "Indexing/GenerationMetadata.h"
#include "Indexing/IndexKind.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// One dossier: an entity of one kind across meetings. `sourceMeetings` are archive-relative note
// paths ("2026-03-14/roadmap-review.md"); `body` is the markdown without the frontmatter;
// `generation` is present only for a body with a complete stamp.
struct IndexEntry {
    IndexKind kind;
    QString canonicalName;
    QStringList aliases;
    QStringList sourceMeetings;
    QDateTime lastUpdated;
    QString body;
    std::optional<GenerationMetadata> generation;

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};
