// The usage backfill from the archive folder: part of UsageStatsStore.
#include "UsageStats/UsageStatsStore.h"

#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/LineBreaks.h"
#include "Support/MainThread.h"
#include "Support/ReferenceDate.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const QString granolaImportMarker = QStringLiteral("imported_from: granola");
// How far into a note its frontmatter is read for the Granola mark.
constexpr qint64 frontmatterReadLimit = 64 * 1024;
constexpr qint64 readChunk = 4 * 1024;

// Non-hidden entries; nothing when the folder cannot be listed.
QFileInfoList visibleEntries(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
}

} // namespace

void UsageStatsStore::backfillFromDisk(const QString& meetingsSaveDir)
{
    MainThread::assertCurrent();
    if (defaults_->boolValue(backfillFlagKey)) {
        return;
    }
    applyBackfill(scanArchive(meetingsSaveDir));
}

void UsageStatsStore::backfillFromDiskInBackground(const QString& meetingsSaveDir, std::function<void()> done)
{
    MainThread::assertCurrent();
    if (defaults_->boolValue(backfillFlagKey)) {
        if (done) {
            done();
        }
        return;
    }
    FutureCallback::whenFinished(
        QtConcurrent::run(BackgroundWork::pool(), [meetingsSaveDir] { return scanArchive(meetingsSaveDir); }), this,
        [this, done = std::move(done)](const QFuture<std::optional<ArchiveScan>>& future) {
            if (!defaults_->boolValue(backfillFlagKey)) {
                applyBackfill(FutureCallback::resultOf(future).value_or(std::nullopt));
            }
            if (done) {
                done();
            }
        });
}

std::optional<UsageStatsStore::ArchiveScan> UsageStatsStore::scanArchive(const QString& meetingsSaveDir)
{
    auto scan = scanMeetings(meetingsSaveDir);
    if (scan) {
        scan->people = scanPeople(meetingsSaveDir);
    }
    return scan;
}

// A root that exists but cannot be listed (no scan) says nothing about the archive: the counters
// stay and a later start tries again, rather than zero them for good.
void UsageStatsStore::applyBackfill(const std::optional<ArchiveScan>& scan)
{
    if (!scan) {
        return;
    }
    for (const Event event : { Event::meetingRecord, Event::granolaImport, Event::peoplePage }) {
        events_[rawValue(event)] = {};
    }
    merge(scan->native, Event::meetingRecord);
    merge(scan->granola, Event::granolaImport);
    merge(scan->people, Event::peoplePage);
    defaults_->set(backfillFlagKey, true);
    save();
    version_ = version_.value() + 1;
}

void UsageStatsStore::merge(const QList<double>& timestamps, Event event)
{
    if (timestamps.isEmpty()) {
        return;
    }
    QList<double>& list = events_[rawValue(event)];
    list.append(timestamps);
    std::sort(list.begin(), list.end());
}

std::optional<UsageStatsStore::ArchiveScan> UsageStatsStore::scanMeetings(const QString& saveDir)
{
    const QFileInfo root(saveDir);
    if (!root.exists() && !root.isSymLink()) {
        return ArchiveScan {};
    }
    if (!root.isDir() || !root.isReadable() || !root.isExecutable()) {
        return std::nullopt;
    }
    ArchiveScan scan;
    for (const QFileInfo& entry : visibleEntries(saveDir)) {
        const QString name = entry.fileName();
        if (!isDatedFolder(name)) {
            continue;
        }
        const auto date = parseDatedFolder(name);
        if (!date || !entry.isDir()) {
            continue;
        }
        const double t = double(QDateTime(*date, QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch()) / 1000.0;
        for (const QFileInfo& note : visibleEntries(entry.filePath())) {
            if (note.suffix() != QStringLiteral("md")) {
                continue;
            }
            (fileMentionsGranolaImport(note.filePath()) ? scan.granola : scan.native).append(t);
        }
    }
    return scan;
}

QList<double> UsageStatsStore::scanPeople(const QString& saveDir)
{
    QList<double> timestamps;
    const QString folder = QDir(saveDir).filePath(QStringLiteral(".indexes/people"));
    for (const QFileInfo& entry : visibleEntries(folder)) {
        if (entry.suffix() == QStringLiteral("md") && entry.fileName() != QStringLiteral("_manifest.json")) {
            timestamps.append(fileTimestamp(entry));
        }
    }
    return timestamps;
}

// Ten characters, "-" at the 5th and 8th, a numeric character elsewhere.
bool UsageStatsStore::isDatedFolder(const QString& name)
{
    if (GraphemeClusters::count(name) != 10) {
        return false;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    for (int index = 0; index < 10; ++index) {
        const qsizetype end = finder.toNextBoundary();
        const QString character = name.mid(start, end - start);
        start = end;
        if (index == 4 || index == 7) {
            if (character != QStringLiteral("-")) {
                return false;
            }
        } else if (!QChar::isNumber(character.toUcs4().value(0))) {
            return false;
        }
    }
    return true;
}

// Year, month and day in ASCII digits (an optional "+" each); a name that is no real date gives
// none.
std::optional<QDate> UsageStatsStore::parseDatedFolder(const QString& name)
{
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9]+$"));
    const QStringList pieces = name.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = pieces[i].toInt(&ok);
        if (!number.match(pieces[i]).hasMatch() || !ok) {
            return std::nullopt;
        }
    }
    const QDate date(values[0], values[1], values[2]);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Whether the note's frontmatter (a block opened by "---" on the first line) holds the Granola
// mark. The head is read until the block closes or for 64 KiB; a character cut by the end of the
// read is dropped; text that is not UTF-8 counts as no mark.
bool UsageStatsStore::fileMentionsGranolaImport(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray head;
    while (head.size() < frontmatterReadLimit) {
        const QByteArray chunk = file.read(std::min(readChunk, frontmatterReadLimit - head.size()));
        if (chunk.isEmpty()) {
            break;
        }
        head += chunk;
        // A stateful decoder keeps an incomplete last character back instead of failing on it.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(head);
        if (decoder.hasError()) {
            return false;
        }
        qsizetype start = 0;
        bool closed = false;
        bool found = false;
        for (int index = 0; start <= text.size(); ++index) {
            qsizetype end = start;
            while (end < text.size() && !LineBreaks::isLineBreak(text[end])) {
                ++end;
            }
            const bool complete = end < text.size();
            const QStringView line = QStringView(text).mid(start, end - start);
            start = end + 1;
            if (index == 0) {
                if (!complete && QStringLiteral("---").startsWith(line)) {
                    break; // the first line is not all there yet
                }
                if (line != u"---") {
                    return false;
                }
                continue;
            }
            if (complete && line == u"---") {
                closed = true;
                break;
            }
            if (line.contains(granolaImportMarker)) {
                found = true;
                break;
            }
        }
        if (found) {
            return true;
        }
        if (closed) {
            return false;
        }
    }
    return false;
}

double UsageStatsStore::fileTimestamp(const QFileInfo& file)
{
    QFileInfo info(file.filePath());
    const QDateTime created = info.birthTime();
    if (created.isValid()) {
        return double(created.toMSecsSinceEpoch()) / 1000.0;
    }
    const QDateTime modified = info.lastModified();
    if (modified.isValid()) {
        return double(modified.toMSecsSinceEpoch()) / 1000.0;
    }
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
