#pragma once
#include "Indexing/IndexKind.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <expected>

// Which meetings a kind's index has processed, "<archive>/.indexes/<kind>/_manifest.json": one
// record per archive-relative meeting path with when it was processed and which dossiers it
// touched. A meeting counts as processed while its record exists (exact path match), whatever
// happened to the note or the dossiers since.
//
// Reading never fails: a missing or unreadable manifest is an empty one. A file that exists but
// does not decode is not lost: the save that replaces it first renames it to
// "_manifest.json.bad" (replacing an older one), so its records can be recovered.
//
// JSON: indented, keys sorted at every level, "/" written as "\/", dates as internet date-times;
// every key is required on read. Values and files only; no lock (builders order their own saves).
struct IndexManifest {
    struct ProcessedMeeting {
        QDateTime processedAt;
        QStringList entriesTouched;

        friend bool operator==(const ProcessedMeeting&, const ProcessedMeeting&) = default;
    };

    int version = 1;
    IndexKind kind;
    QDateTime builtAt;
    QMap<QString, ProcessedMeeting> processedMeetings;

    // Version 1, the kind, built now, no records.
    static IndexManifest empty(const IndexKind& kind);
    static std::expected<IndexManifest, QString> load(const QString& path);
    // `empty(kind)` when the file is missing or does not load.
    static IndexManifest loadOrEmpty(const QString& path, const IndexKind& kind);
    std::expected<void, QString> save(const QString& path) const;

    bool isProcessed(const QString& meetingPath) const { return processedMeetings.contains(meetingPath); }
    void markProcessed(const QString& meetingPath, const QStringList& entriesTouched, const QDateTime& at);

    // Canonical name to aliases of every dossier of the kind's folder (".md" files whose names do
    // not begin with "_"); files that cannot be read or parsed are left out; of two dossiers with
    // one canonical name the one listed later wins.
    static QHash<QString, QStringList> aliasSnapshot(const QString& root, const IndexKind& kind);

    // The bytes `save` writes.
    QByteArray encoded() const;
    static std::expected<IndexManifest, QString> decode(const QByteArray& bytes);

    friend bool operator==(const IndexManifest&, const IndexManifest&) = default;
};
