#pragma once
#include <QString>

// Where the index files live in the archive and the one slug rule that turns a display name into
// a file-name-safe key, shared by dossiers, wiki pages and prompts. Pure; any thread.
struct MarkdownArchivePaths {
    // Lower-cased; every scalar that is not a letter, mark, number or "-" becomes "-"; runs of
    // "-" folded; "-" trimmed at both ends; then cut to 60 user-perceived characters (which may
    // leave a final "-"); "untitled" when nothing is left.
    static QString slugForIndexEntry(const QString& text);
};
