/*
 * Records what happened to the files of an archive as lines in one log per day, with copies of the
 * changed texts beside it. A file change is first placed relative to the archive, then hashed,
 * dropped if nothing changed, stored as snapshots and at last appended as an event that names
 * them. A plain event skips straight to the append. The inner steps hand errors back as text, and
 * the two recording methods at the outer end turn them into a log warning.
 */
#include "Wiki/VorntSaffelHistoryStore.h"

#include "Support/AtomicFile.h"
#include "Support/Fnv1a.h"
#include "Support/GuardedFileWrite.h"
#include "Wiki/WikiClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcVorntSaffelHistory, "vorntsaffel.history")

namespace {

// Makes the path absolute and resolves "." and ".." by text alone, without following symbolic
// links, so that two paths can be compared as strings.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The moment of an event, in the whole seconds its line keeps.
QDateTime eventDate()
{
    // Dropping the fraction of a second here keeps an event in memory equal to the one decoded
    // from its line.
    return QDateTime::fromSecsSinceEpoch(WikiClock::now().toSecsSinceEpoch(), Qt::UTC);
}

// A new event of the current moment without hashes and snapshots.
VorntSaffelHistoryEvent newEvent(VorntSaffelHistoryActor actor, const QString& operation, const QString& summary,
    const QString& relativePath, const VorntSaffelHistoryStore::Metadata& metadata)
{
    VorntSaffelHistoryEvent event;
    event.id = WikiClock::newUuid();
    event.createdAt = eventDate();
    event.actor = actor;
    event.operation = operation;
    event.summary = summary;
    event.relativePath = relativePath;
    event.metadata = metadata;
    return event;
}

// A folder that already exists counts as success, and missing parents are created too. The second
// check uses a fresh QFileInfo because `info` may still hold the state from before the creation.
std::expected<void, QString> makeFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        return {};
    }
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        return std::unexpected(QStringLiteral("Could not create the folder %1.").arg(path));
    }
    return {};
}

} // namespace

QString VorntSaffelHistoryStore::historyRoot(const QString& archiveRoot)
{
    return QDir(archiveRoot).filePath(QStringLiteral(".vorntsaffel/history"));
}

QString VorntSaffelHistoryStore::stableHash(const QString& text)
{
    return Fnv1a::hexDigest(text);
}

std::expected<void, QString> VorntSaffelHistoryStore::ensureHistoryRoot(const QString& archiveRoot)
{
    const QString root = historyRoot(archiveRoot);
    if (auto made = makeFolder(root + QStringLiteral("/events")); !made) {
        return made;
    }
    return makeFolder(root + QStringLiteral("/snapshots"));
}

QString VorntSaffelHistoryStore::dayString(const QDateTime& date)
{
    // The local day can differ from the UTC date inside the line: an event at 23:30Z on 1 March,
    // written in a zone two hours ahead, goes into the file of 2 March.
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

std::expected<void, QString> VorntSaffelHistoryStore::append(
    const VorntSaffelHistoryEvent& event, const QString& archiveRoot)
{
    // The events folder is made here as well, so appending works without a prior call of
    // `ensureHistoryRoot`.
    const QString events = historyRoot(archiveRoot) + QStringLiteral("/events");
    if (auto made = makeFolder(events); !made) {
        return made;
    }
    // The file is chosen by the event's own date, not by the moment of writing.
    const QString path = events + QLatin1Char('/') + dayString(event.createdAt) + QStringLiteral(".jsonl");
    const QByteArray line = event.encoded() + '\n';
    // the whole line or nothing: a full disk never leaves an empty or cut log behind
    if (auto appended = GuardedFileWrite::append(path, line); !appended) {
        return std::unexpected(QStringLiteral("%1: %2").arg(path, appended.error().message));
    }
    return {};
}

std::optional<QString> VorntSaffelHistoryStore::relativePath(const QString& filePath, const QString& root)
{
    const QString file = standardized(filePath);
    QString base = standardized(root);
    // The closing "/" makes the prefix end at a whole component: with the root "/a/wiki", the file
    // "/a/wiki2/x.md" does not match. The root "/" already has it and must not get a second one.
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    if (!file.startsWith(base)) {
        return std::nullopt;
    }
    const QString rest = file.mid(base.size());
    // A root such as "/a/wiki" already fails the prefix test against itself, as its cleaned path
    // lacks the closing "/"; only "/" gets this far and leaves nothing.
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    return rest;
}

std::expected<std::optional<QString>, QString> VorntSaffelHistoryStore::writeSnapshotIfNeeded(
    const QString& text, const std::optional<QString>& hash, const QString& archiveRoot, const QString& role)
{
    // An empty text gets no snapshot, though its event still carries the hash.
    if (text.isEmpty() || !hash) {
        return std::optional<QString>();
    }
    // The day comes from the clock now, not from the event, which is dated later; across midnight
    // the two can differ, so find a snapshot by the path stored in its event.
    const QString folder = historyRoot(archiveRoot) + QStringLiteral("/snapshots/") + dayString(WikiClock::now());
    if (auto made = makeFolder(folder); !made) {
        return std::unexpected(made.error());
    }
    const QString path = folder + QLatin1Char('/') + *hash + QLatin1Char('-') + role + QStringLiteral(".md");
    // a snapshot is named by its text's hash: one of another size (left empty by a full disk in an
    // earlier version) is written again
    const QByteArray bytes = text.toUtf8();
    if (const QFileInfo existing(path); !existing.exists() || existing.size() != bytes.size()) {
        if (auto written = AtomicFile::write(path, bytes); !written) {
            return std::unexpected(written.error());
        }
    }
    return relativePath(path, archiveRoot);
}

bool VorntSaffelHistoryStore::beforeSnapshotPathNeeded(const QString& operation)
{
    // This operation is recorded even when both hashes are equal, since here the unchanged text is
    // itself the news.
    return operation == QLatin1String("generated_proposal_preserved_user_edit");
}

void VorntSaffelHistoryStore::recordEvent(const QString& archiveRoot, VorntSaffelHistoryActor actor,
    const QString& operation, const QString& summary, const QString& relativePath, const Metadata& metadata)
{
    // Running the steps in a lambda gathers their failures in one result, so one warning covers
    // them all.
    const auto recorded = [&]() -> std::expected<void, QString> {
        if (auto ready = ensureHistoryRoot(archiveRoot); !ready) {
            return ready;
        }
        return append(newEvent(actor, operation, summary, relativePath, metadata), archiveRoot);
    }();
    if (!recorded) {
        qCWarning(lcVorntSaffelHistory).noquote()
            << QStringLiteral("VorntSaffelHistoryStore: failed to record event %1 for %2: %3")
                   .arg(operation, relativePath, recorded.error());
    }
}

void VorntSaffelHistoryStore::recordFileChange(const QString& archiveRoot, const QString& filePath,
    VorntSaffelHistoryActor actor, const QString& operation, const QString& summary,
    const std::optional<QString>& before, const std::optional<QString>& after, const Metadata& metadata)
{
    const std::optional<QString> relative = relativePath(filePath, archiveRoot);
    if (!relative) {
        return;
    }
    // An absent text has no hash while an empty text has one, so creating an empty file still
    // differs and is recorded.
    const std::optional<QString> beforeHash = before ? std::optional(stableHash(*before)) : std::nullopt;
    const std::optional<QString> afterHash = after ? std::optional(stableHash(*after)) : std::nullopt;
    if (beforeHash == afterHash && !beforeSnapshotPathNeeded(operation)) {
        return;
    }
    const auto recorded = [&]() -> std::expected<void, QString> {
        if (auto ready = ensureHistoryRoot(archiveRoot); !ready) {
            return ready;
        }
        const auto snapshot = [&archiveRoot](const std::optional<QString>& text, const std::optional<QString>& hash,
                                  const QString& role) -> std::expected<std::optional<QString>, QString> {
            return text ? writeSnapshotIfNeeded(*text, hash, archiveRoot, role) : std::optional<QString>();
        };
        // Both snapshots are stored before the event is appended, so a logged path never names a
        // snapshot whose writing failed. A failure in between can leave a snapshot without an
        // event, but not the reverse.
        const auto beforePath = snapshot(before, beforeHash, QStringLiteral("before"));
        if (!beforePath) {
            return std::unexpected(beforePath.error());
        }
        const auto afterPath = snapshot(after, afterHash, QStringLiteral("after"));
        if (!afterPath) {
            return std::unexpected(afterPath.error());
        }
        VorntSaffelHistoryEvent event = newEvent(actor, operation, summary, *relative, metadata);
        event.beforeHash = beforeHash;
        event.afterHash = afterHash;
        event.beforeSnapshotPath = *beforePath;
        event.afterSnapshotPath = *afterPath;
        return append(event, archiveRoot);
    }();
    if (!recorded) {
        qCWarning(lcVorntSaffelHistory).noquote()
            << QStringLiteral("VorntSaffelHistoryStore: failed to record history for %1: %2")
                   .arg(*relative, recorded.error());
    }
}
