#pragma once
#include <QString>

#include <memory>

// An error of a speech model load: the manager's own (domain "VorntSaffel.ModelManager", codes
// 404, 500, 501) or one passed through from a download, the file system or an engine, with the
// error it wraps, if any.
struct ModelManagerError {
    static QString managerDomain() { return QStringLiteral("VorntSaffel.ModelManager"); }
    // Transfers (codes: LocalModelDownloadError::Code; −1001 a time-out).
    static QString networkDomain() { return QStringLiteral("VorntSaffel.Network"); }
    static QString engineDomain() { return QStringLiteral("VorntSaffel.SpeechEngine"); }
    static constexpr int timedOutCode = -1001;

    QString domain;
    int code = 0;
    QString description;
    std::shared_ptr<const ModelManagerError> underlying;

    QString localizedDescription() const { return description; }

    static ModelManagerError manager(int code, const QString& description)
    {
        return { managerDomain(), code, description, nullptr };
    }
    static ModelManagerError unknownModel(const QString& name)
    {
        return manager(404, QStringLiteral("Unknown speech model ") + name);
    }
    static ModelManagerError engine(const QString& description) { return { engineDomain(), 1, description, nullptr }; }
};
