#pragma once
// What the tests of an installed app share: the build the test belongs to, a program run to its
// end, a folder's tree, and the window of a started process as the window manager lists it.
#include "Platform/Linux/X11WindowProperties.h"
#include "Support/UserDefaults.h"

#include "support/EventLoop.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <X11/Xatom.h>

#include <chrono>
#include <optional>

namespace installedapp {

using namespace std::chrono_literals;

// The build the test executable belongs to: the app is <build>/src/vorntsaffel.
inline QString buildFolder()
{
    return QDir::cleanPath(QFileInfo(QStringLiteral(VS_APP_PATH)).absolutePath() + QStringLiteral("/.."));
}

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

inline ProgramRun runProgram(
    const QString& program, const QStringList& arguments, std::chrono::milliseconds limit = 300s)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return {};
    }
    process.waitForFinished(int(limit.count()));
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}

// Every file and folder under a folder, relative to it, sorted.
inline QStringList treeOf(const QString& folder)
{
    QStringList entries;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << QDir(folder).relativeFilePath(it.next());
    }
    entries.sort();
    return entries;
}

// A top-level window of a process as the window manager lists it.
struct ProcessWindow {
    Window id = 0;
    QRect frame;
};

inline std::optional<ProcessWindow> windowOfProcess(Display* display, qint64 pid)
{
    const auto clients = X11WindowProperties::longs(
        display, DefaultRootWindow(display), X11WindowProperties::atom(display, "_NET_CLIENT_LIST"), XA_WINDOW);
    for (const unsigned long client : clients.value_or(QList<unsigned long> {})) {
        if (X11WindowProperties::processID(display, Window(client)) != pid) {
            continue;
        }
        XWindowAttributes attributes {};
        Window child = 0;
        int x = 0;
        int y = 0;
        if (XGetWindowAttributes(display, Window(client), &attributes) == 0 || attributes.map_state != IsViewable) {
            continue;
        }
        XTranslateCoordinates(display, Window(client), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return ProcessWindow { Window(client), QRect(x, y, attributes.width, attributes.height) };
    }
    return std::nullopt;
}

// An installed executable started in a home of its own (a first run: the setup window), with no
// model hub and no update feed; stopped when it goes.
class InstalledAppRun {
public:
    explicit InstalledAppRun(const QString& executable)
    {
        {
            UserDefaults defaults(home_.path() + QStringLiteral("/config/VorntSaffel/defaults.json"));
            defaults.set(QStringLiteral("onboardingCompleted"), false);
            defaults.set(QStringLiteral("updateFeedURL"), QStringLiteral(""));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("VORNTSAFFEL_MODEL_HUB_URL"), QStringLiteral("http://127.0.0.1:9"));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        process_.setProgram(executable);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
        process_.waitForStarted(10000);
    }
    ~InstalledAppRun() { stop(); }
    InstalledAppRun(const InstalledAppRun&) = delete;
    InstalledAppRun& operator=(const InstalledAppRun&) = delete;

    bool started() const { return home_.isValid() && process_.state() != QProcess::NotRunning; }
    QProcess& process() { return process_; }

    // Its first top-level window, once the window manager lists it; nothing when the app ended
    // or none came within the limit.
    std::optional<ProcessWindow> awaitWindow(Display* display, std::chrono::milliseconds limit = 60s)
    {
        std::optional<ProcessWindow> window;
        spinUntil(
            [&] {
                window = windowOfProcess(display, process_.processId());
                return window.has_value() || process_.state() == QProcess::NotRunning;
            },
            limit);
        return window;
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir home_;
    QProcess process_;
};

} // namespace installedapp
