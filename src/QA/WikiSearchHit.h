#pragma once
#include "Support/RawValue.h"

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

// One hit of the keyword search over the archive: a chunk of numbered lines from a generated wiki
// page or a meeting note, with its score. A plain value.
struct WikiSearchHit {
    // Where the file comes from: a page under "wikis/" or a meeting note (everything else).
    enum class SourceKind {
        wiki,
        meeting,
    };

    // The title of the file the chunk comes from.
    QString title;
    // The file's path relative to the archive root, "/"-separated (2024-05-01/standup.md).
    QString relativePath;
    // First and last line of the chunk, counted from 1, inclusive.
    qint64 lineStart = 1;
    qint64 lineEnd = 1;
    // The chunk's lines, each as "L" + number + ": " + line, joined with "\n".
    QString text;
    SourceKind sourceKind = SourceKind::meeting;
    // The match score; 0 for hits that were listed rather than searched.
    double score = 0;

    // The path with the line ("path:7") or the line range ("path:1-40").
    QString citation() const;

    friend bool operator==(const WikiSearchHit&, const WikiSearchHit&) = default;
};

template <> struct RawValues<WikiSearchHit::SourceKind> {
    static constexpr std::array table {
        std::pair { WikiSearchHit::SourceKind::wiki, std::u16string_view { u"wiki" } },
        std::pair { WikiSearchHit::SourceKind::meeting, std::u16string_view { u"meeting" } },
    };
};

inline size_t qHash(WikiSearchHit::SourceKind kind, size_t seed = 0)
{
    return qHash(static_cast<int>(kind), seed);
}
