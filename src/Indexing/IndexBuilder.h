#pragma once
#include "Indexing/IndexKind.h"

#include <QString>
#include <QStringList>

// The cloud index builder. Its shared static steps, used by both builders and the views, keep no
// state, take no lock and may run on any thread (they only read the file system).
class IndexBuilder {
public:
    // The notes lying directly in the archive's visible top-level folders, as "<folder>/<name>"
    // for every entry whose extension is exactly "md", sorted by plain string order. Deeper
    // folders and hidden entries are never visited.
    static QStringList allMeetingPaths(const QString& root);
    // The ".md" entries of the kind's folder whose names do not begin with "_" (hidden ones
    // included); 0 when the folder cannot be listed.
    static int countExistingEntries(const QString& root, const IndexKind& kind);
    // The first 6 bytes of the SHA-256 of the text's UTF-8 bytes, as 12 lower-case hex digits.
    static QString hashPrompt(const QString& text);
};
