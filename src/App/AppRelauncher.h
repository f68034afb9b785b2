#pragma once
#include "App/AppRelaunching.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

// Relaunches the app: starts the same executable, detached, with the same arguments, and then
// quits this instance. When the new instance cannot be started this one keeps running.
class AppRelauncher : public AppRelaunching {
public:
    // Starts the program; an error text when it could not be started.
    using OpenApplication
        = std::function<std::expected<void, QString>(const QString& program, const QStringList& arguments)>;

    // Defaults: this executable, this process's arguments, a detached start, ApplicationQuit::request.
    explicit AppRelauncher(QString executablePath = {}, std::optional<QStringList> arguments = std::nullopt,
        OpenApplication openApplication = {}, std::function<void()> quit = {});

    void relaunch() override;
    // The outcome of the last relaunch; an error text when the start failed.
    const std::expected<void, QString>& lastResult() const { return lastResult_; }

    static std::expected<void, QString> openApplication(const QString& program, const QStringList& arguments);

private:
    QString executablePath_;
    QStringList arguments_;
    OpenApplication openApplication_;
    std::function<void()> quit_;
    std::expected<void, QString> lastResult_;
};
