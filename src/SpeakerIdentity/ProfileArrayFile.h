#pragma once
#include "Support/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <expected>

// The file form of the voice-print stores: one compact JSON array of records, written whole and
// owner-only. A missing file reads as an empty list; any unreadable or undecodable part fails
// the whole read.
struct ProfileArrayFile {
    template <class Record> static std::expected<QList<Record>, QString> read(const QString& path)
    {
        QFile file(path);
        if (!file.exists()) {
            return QList<Record>();
        }
        if (!file.open(QIODevice::ReadOnly)) {
            return std::unexpected(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
            return std::unexpected(QStringLiteral("%1 is not a JSON array: %2").arg(path, parseError.errorString()));
        }
        QList<Record> records;
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject()) {
                return std::unexpected(QStringLiteral("%1 holds an element that is not an object").arg(path));
            }
            auto record = Record::fromJson(value.toObject());
            if (!record) {
                return std::unexpected(QStringLiteral("%1: %2").arg(path, record.error()));
            }
            records.append(std::move(*record));
        }
        return records;
    }

    static std::expected<void, QString> write(const QString& path, const QJsonArray& array)
    {
        return AtomicFile::write(
            path, QJsonDocument(array).toJson(QJsonDocument::Compact), AtomicFile::Access::ownerOnly);
    }
};
