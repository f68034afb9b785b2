#include "Lab/TranscriptionLabStore.h"

#include "Support/AtomicFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

std::expected<void, QString> TranscriptionLabStore::insert(const TranscriptionLabEntry& entry, const QByteArray& audioData,
                                                           const TranscriptionLabStageTimings& stageTimings)
{
    if (entry.audioFileName.isEmpty() || entry.audioFileName.contains(QLatin1Char('/')) || entry.audioFileName.startsWith(QLatin1Char('.'))) {
        return std::unexpected(QStringLiteral("The lab entry has no usable audio file name."));
    }
    const QString audioPath = directoryPath_ + QLatin1Char('/') + entry.audioFileName;
    if (auto written = AtomicFile::write(audioPath, audioData, AtomicFile::Access::ownerOnly); !written) {
        return std::unexpected(written.error());
    }
    QJsonArray records = storedEntries();
    records.prepend(QJsonObject{{QStringLiteral("entry"), entry.toJson()}, {QStringLiteral("stageTimings"), stageTimings.toJson()}});
    QStringList dropped;
    while (records.size() > qsizetype(std::max(maxEntries_, 0))) {
        dropped << records.last().toObject().value(QStringLiteral("entry")).toObject().value(QStringLiteral("audioFileName")).toString();
        records.removeLast();
    }
    if (auto written = AtomicFile::write(entriesPath(), QJsonDocument(records).toJson(QJsonDocument::Compact), AtomicFile::Access::ownerOnly);
        !written) {
        QFile::remove(audioPath);
        return std::unexpected(written.error());
    }
    for (const QString& name : dropped) {
        if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
            QFile::remove(directoryPath_ + QLatin1Char('/') + name);
        }
    }
    return {};
}

QJsonArray TranscriptionLabStore::storedEntries() const
{
    QFile file(entriesPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).array();
}
