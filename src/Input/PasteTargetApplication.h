#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The application a paste was aimed at. On Linux the bundle identifier is the class part of the
// window's WM_CLASS. Identified by `bundleIdentifier`.
struct PasteTargetApplication {
    QString bundleIdentifier;
    QString displayName;

    const QString& id() const { return bundleIdentifier; }

    // {"bundleIdentifier": ..., "displayName": ...}
    QJsonObject toJson() const;
    // Both keys required, both strings; nullopt otherwise.
    static std::optional<PasteTargetApplication> fromJson(const QJsonValue& value);

    friend bool operator==(const PasteTargetApplication&, const PasteTargetApplication&) = default;
};
