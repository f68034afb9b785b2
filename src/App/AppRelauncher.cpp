/*
 * Hands over to a new process in two replaceable steps, start and then quit, with the start's
 * result deciding whether the quit happens.
 */
#include "App/AppRelauncher.h"
#include "Support/ApplicationQuit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>

// The path and argument defaults are read from QCoreApplication here, at construction. mid(1)
// drops the program name, so "app --x" passes on "--x"; a given but empty list stays empty.
AppRelauncher::AppRelauncher(QString executablePath, std::optional<QStringList> arguments,
    OpenApplication openApplication, std::function<void()> quit)
    : executablePath_(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executablePath))
    , arguments_(arguments ? std::move(*arguments) : QCoreApplication::arguments().mid(1))
    , openApplication_(openApplication ? std::move(openApplication) : &AppRelauncher::openApplication)
    , quit_(quit ? std::move(quit) : [] {
        if (auto* app = QCoreApplication::instance()) {
            // Queued, so the quit request runs from the event loop after relaunch() has returned.
            QMetaObject::invokeMethod(
                app, [] { ApplicationQuit::request(); }, Qt::QueuedConnection);
        }
    })
{
}

std::expected<void, QString> AppRelauncher::openApplication(const QString& program, const QStringList& arguments)
{
    // A local object rather than the static startDetached, so errorString() is available; the
    // detached child outlives it.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        return std::unexpected(QStringLiteral("Could not start %1: %2").arg(program, process.errorString()));
    }
    return {};
}

void AppRelauncher::relaunch()
{
    lastResult_ = openApplication_(executablePath_, arguments_);
    if (lastResult_) {
        quit_();
    }
}
