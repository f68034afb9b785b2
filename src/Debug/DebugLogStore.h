#pragma once
#include "Debug/DebugLogCategory.h"
#include "Debug/DebugLogEntry.h"
#include "Debug/DebugLogger.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The application's one diagnostic log: the most recent lines in memory, mirrored into
// "debug-log.json" so that they survive a restart, and rendered as plain text for copying.
//
// Lines that carry user content come through recordSensitive(): they are kept only while a log
// window is being viewed, and even then only in memory; the file never holds them.
//
// Main thread only. Other threads write through logger() and sensitiveLogger(). The file is
// written by BackgroundFileWriter (a write is synced to disk, which can take long on a busy
// disk); the destructor waits until the last change is on disk.
class DebugLogStore : public QObject {
    Q_OBJECT

public:
    // `maxEntries` bounds the list (the application passes 250). Without `storagePath` the log
    // lives in the application's data folder. Loads the saved log; writes nothing.
    explicit DebugLogStore(qint64 maxEntries, std::optional<QString> storagePath = {}, QObject* parent = nullptr);
    ~DebugLogStore() override;

    // Waits until every change of every store so far is in its file (tests read the file; a
    // store waits so before it loads).
    static void waitForPendingWrites();

    // ~/.local/share/VorntSaffel/debug-log.json
    static QString defaultStoragePath();

    void record(DebugLogCategory category, const QString& message);
    // As record() while a log window is being viewed; otherwise the line is dropped.
    void recordSensitive(DebugLogCategory category, const QString& message);

    void beginLiveViewing();
    // Never goes below zero.
    void endLiveViewing();

    void clear();

    // "[HH:mm:ss] [Category] message" per entry in local time, oldest first, separated by one
    // blank line.
    QString formattedText() const;

    // Oldest first.
    const QList<DebugLogEntry>& entries() const { return entries_; }
    qint64 liveViewerCount() const { return liveViewerCount_; }
    qint64 maxEntries() const { return maxEntries_; }
    const QString& storagePath() const { return storagePath_; }

    // Closures for services, callable from any thread. Each line hops to the main thread and is
    // recorded there (or, for the sensitive one, checked against the viewers there); once the
    // store is gone the lines are dropped.
    static DebugLogger logger(DebugLogStore* store);
    static DebugLogger sensitiveLogger(DebugLogStore* store);

Q_SIGNALS:
    // After every change of entries().
    void entriesChanged();

private:
    void append(DebugLogEntry entry);
    void trim();
    void persist() const;
    static QList<DebugLogEntry> load(const QString& path);

    QList<DebugLogEntry> entries_;
    qint64 maxEntries_ = 0;
    QString storagePath_;
    qint64 liveViewerCount_ = 0;
};
