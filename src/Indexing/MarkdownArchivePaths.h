#pragma once
#include "Indexing/IndexKind.h"

#include <QString>

// Where the index files live in the archive and the one slug rule that turns a display name into
// a file-name-safe key, shared by dossiers, wiki pages and prompts. Locations are absolute paths
// composed from the archive root; nothing here touches the disk. Pure; any thread.
struct MarkdownArchivePaths {
    // "<root>/.indexes"
    static QString indexesRoot(const QString& root);
    // "<root>/.indexes/<kind's subdirectory>"
    static QString indexRoot(const QString& root, const IndexKind& kind);
    // The dossier "<kind folder>/<slug>.md"; the slug is appended unchanged.
    static QString entryURL(const QString& root, const IndexKind& kind, const QString& slug);
    // "<kind folder>/_manifest.json"
    static QString manifestURL(const QString& root, const IndexKind& kind);

    // Lower-cased; every scalar that is not a letter, mark, number or "-" becomes "-"; runs of
    // "-" folded; "-" trimmed at both ends; then cut to 60 user-perceived characters (which may
    // leave a final "-"); "untitled" when nothing is left.
    static QString slugForIndexEntry(const QString& text);
};
