#pragma once
#include "Wiki/VorntSaffelHistoryActor.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// One line of the archive's change log. JSON keys are the field names; absent optionals are
// left out; `id` is the upper-case UUID text; dates are whole-second UTC "Z" date-times.
struct VorntSaffelHistoryEvent {
    QString id;
    QDateTime createdAt;
    VorntSaffelHistoryActor actor = VorntSaffelHistoryActor::vorntSaffel;
    QString operation;
    QString summary;
    QString relativePath;
    std::optional<QString> beforeHash;
    std::optional<QString> afterHash;
    std::optional<QString> beforeSnapshotPath;
    std::optional<QString> afterSnapshotPath;
    QMap<QString, QString> metadata;

    // Compact JSON, with every "/" inside strings written "\/", no line break.
    QByteArray encoded() const;
    // Nothing when the text is not an object with every required key of the right kind.
    static std::optional<VorntSaffelHistoryEvent> decode(const QByteArray& json);

    bool operator==(const VorntSaffelHistoryEvent&) const = default;
};
