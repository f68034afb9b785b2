/*
 * Keeps the log lines in memory and writes the whole list to the file after each change. New lines
 * reach append through record or recordSensitive, either directly on the main thread or posted
 * there by the logger closures. append and clear both change entries_, then signal, then persist,
 * which hands the finished document to the background writer. Loading happens once, in the
 * constructor, after pending writes are done.
 */
#include "Debug/DebugLogStore.h"

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/BackgroundFileWriter.h"
#include "Support/MainThread.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>

#include <algorithm>

DebugLogStore::DebugLogStore(qint64 maxEntries, std::optional<QString> storagePath, QObject* parent)
    : QObject(parent)
    , maxEntries_(maxEntries)
    , storagePath_(storagePath ? std::move(*storagePath) : defaultStoragePath())
{
    // An earlier store may still have a write queued for the same path; loading before it lands
    // would bring back an outdated log.
    waitForPendingWrites();
    entries_ = load(storagePath_);
    trim();
}

DebugLogStore::~DebugLogStore()
{
    waitForPendingWrites();
}

void DebugLogStore::waitForPendingWrites()
{
    BackgroundFileWriter::waitForPendingWrites();
}

QString DebugLogStore::defaultStoragePath()
{
    return AppPaths::applicationSupport() + QLatin1String("/debug-log.json");
}

void DebugLogStore::record(DebugLogCategory category, const QString& message)
{
    MainThread::assertCurrent();
    append(DebugLogEntry::make(category, message));
}

void DebugLogStore::recordSensitive(DebugLogCategory category, const QString& message)
{
    MainThread::assertCurrent();
    // For lines posted from another thread this is tested when they arrive here, so the viewers at
    // that moment count, not those at the time of the call.
    if (liveViewerCount_ < 1) {
        return;
    }
    append(DebugLogEntry::make(category, message, true));
}

void DebugLogStore::beginLiveViewing()
{
    MainThread::assertCurrent();
    ++liveViewerCount_;
}

void DebugLogStore::endLiveViewing()
{
    MainThread::assertCurrent();
    // Held at zero so that an unmatched end cannot cancel out the next beginLiveViewing.
    liveViewerCount_ = std::max<qint64>(0, liveViewerCount_ - 1);
}

void DebugLogStore::clear()
{
    MainThread::assertCurrent();
    entries_.clear();
    Q_EMIT entriesChanged();
    persist();
}

QString DebugLogStore::formattedText() const
{
    const QLocale locale;
    QStringList lines;
    lines.reserve(entries_.size());
    // Goes through all entries in memory, so the copied text includes sensitive lines that the
    // file leaves out.
    for (const DebugLogEntry& entry : entries_) {
        lines.append(QLatin1Char('[') + locale.toString(entry.timestamp.toLocalTime(), u"HH:mm:ss")
            + QLatin1String("] [") + rawValue(entry.category) + QLatin1String("] ") + entry.message);
    }
    return lines.join(QLatin1String("\n\n"));
}

DebugLogger DebugLogStore::logger(DebugLogStore* store)
{
    return [target = QPointer<DebugLogStore>(store)](DebugLogCategory category, const QString& message) {
        // Category and message are captured by value, since the caller's string may be gone by the
        // time the main thread runs this.
        MainThread::post(target, [category, message](DebugLogStore& s) { s.record(category, message); });
    };
}

DebugLogger DebugLogStore::sensitiveLogger(DebugLogStore* store)
{
    return [target = QPointer<DebugLogStore>(store)](DebugLogCategory category, const QString& message) {
        MainThread::post(target, [category, message](DebugLogStore& s) { s.recordSensitive(category, message); });
    };
}

void DebugLogStore::append(DebugLogEntry entry)
{
    entries_.append(std::move(entry));
    // Trims before the signal, so listeners never see a list above the limit.
    trim();
    Q_EMIT entriesChanged();
    persist();
}

void DebugLogStore::trim()
{
    // With a limit of 250 and 251 entries the excess is 1 and the oldest line goes. A negative
    // limit acts like 0, which keeps nothing.
    const qint64 excess = entries_.size() - std::max<qint64>(0, maxEntries_);
    if (excess > 0) {
        entries_.remove(0, excess);
    }
}

void DebugLogStore::persist() const
{
    // Sensitive lines stay out of the file: it outlives the viewing that allowed them.
    QByteArray document("[");
    bool first = true;
    for (const DebugLogEntry& entry : entries_) {
        if (entry.sensitive) {
            continue;
        }
        if (!first) {
            document.append(',');
        }
        // Cleared only once an entry is really written; if skipped sensitive lines cleared it too,
        // the array could begin with a comma and load would reject the file.
        first = false;
        document.append(entry.toJson());
    }
    document.append(']');
    // A failed write leaves the old file in place; the log in memory goes on regardless.
    BackgroundFileWriter::write(storagePath_, std::move(document), AtomicFile::Access::ownerOnly);
}

QList<DebugLogEntry> DebugLogStore::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // An unreadable, empty or malformed file starts an empty log and reports no error.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    // One bad object discards the whole file.
    QList<DebugLogEntry> loaded;
    const QJsonArray array = document.array();
    loaded.reserve(array.size());
    for (const QJsonValue& value : array) {
        auto entry = DebugLogEntry::fromJson(value);
        if (!entry) {
            return {};
        }
        loaded.append(std::move(*entry));
    }
    return loaded;
}
