#pragma once
#include "Wiki/VorntSaffelHistoryActor.h"
#include "Wiki/VorntSaffelHistoryEvent.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMap>
#include <QString>

#include <expected>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcVorntSaffelHistory)

// The archive's append-only change log: one compact JSON line per event in
// `.vorntsaffel/history/events/<local day>.jsonl`, and for changed files content snapshots in
// `snapshots/<day>/<hash>-before|after.md`, each text stored once per hash, role and day.
// Recording never fails its caller: a failure is one warning line in the category
// "vorntsaffel.history". Stateless; paths come from the archive root given to every call.
// Callers call it one call at a time (the wiki writes from its one disk worker,
// `GeneratedWikiEngine::diskPool()`); it takes no lock.
struct VorntSaffelHistoryStore {
    using Metadata = QMap<QString, QString>;

    static QString historyRoot(const QString& archiveRoot);
    // FNV-1a 64 of the UTF-8 bytes, 16 lower-case hexadecimal digits.
    static QString stableHash(const QString& text);

    // Appends one event without hashes and snapshots.
    static void recordEvent(const QString& archiveRoot, VorntSaffelHistoryActor actor, const QString& operation,
        const QString& summary, const QString& relativePath, const Metadata& metadata);
    // Appends one event for a changed file with the hashes of both texts and their snapshots.
    // A file outside the archive, or an unchanged text (except for a preserved-edit proposal),
    // records nothing.
    static void recordFileChange(const QString& archiveRoot, const QString& filePath, VorntSaffelHistoryActor actor,
        const QString& operation, const QString& summary, const std::optional<QString>& before,
        const std::optional<QString>& after, const Metadata& metadata);

    // Internals, reachable for tests.
    static std::expected<void, QString> ensureHistoryRoot(const QString& archiveRoot);
    // yyyy-MM-dd of the date's local calendar day (the time zone of TZ / the system).
    static QString dayString(const QDateTime& date);
    static std::expected<void, QString> append(const VorntSaffelHistoryEvent& event, const QString& archiveRoot);
    // The path of `filePath` below `root` ("/"-separated, no leading "/"), matching whole path
    // components; nothing for the root itself or a path outside it.
    static std::optional<QString> relativePath(const QString& filePath, const QString& root);
    static std::expected<std::optional<QString>, QString> writeSnapshotIfNeeded(
        const QString& text, const std::optional<QString>& hash, const QString& archiveRoot, const QString& role);
    static bool beforeSnapshotPathNeeded(const QString& operation);
};
