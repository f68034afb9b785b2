#pragma once
#include "Platform/Linux/AtSpiFocusedElementReader.h"
#include "Platform/Linux/WaylandForeignToplevels.h"
#include "Platform/RunningApplicationsService.h"
#include "Platform/WindowListService.h"

#include <QObject>

#include <memory>
#include <optional>

// The windows of a Wayland session outside sway, and which application is in front: a Wayland
// client sees no other client's windows, so the answer comes from what the session gives.
// - The compositor's own list where it has one (WaylandForeignToplevels: wlroots compositors):
//   the windows' titles, app ids and the activated one. It names no process: a window's process
//   is the accessibility bus's application that shows a window of that title, else the one whose
//   name or program is the app id (its last part: "org.xfce.mousepad" is Mousepad); none found,
//   the process is 0.
// - The accessibility bus (AT-SPI) everywhere else (GNOME, KDE Plasma): the application whose
//   window is active, its program (the executable's name, as X11's window class would be) as its
//   identifier. Applications that do not speak AT-SPI (foot, many Electron apps) are not seen.
// Windows have no frames here (a Wayland client cannot learn where other windows are).
//
// Meeting awareness reads the same: an application's processes and its windows' titles, from
// both. Any thread may read (each read is bounded by the AT-SPI reader's budget); the activation
// handler runs on the main thread, and only where the compositor tells of changes.
class WaylandWindowList : public WindowListService, public RunningApplicationsService {
public:
    using Toplevel = WaylandForeignToplevels::Toplevel;
    using Application = AtSpiFocusedElementReader::Application;
    // The program of a process ("mousepad"); empty when it is gone.
    using ProgramName = std::function<QString(qint64 processID)>;

    // Either may be null. Main thread.
    WaylandWindowList(std::shared_ptr<WaylandForeignToplevels> toplevels,
        std::shared_ptr<AtSpiFocusedElementReader> accessibility, ProgramName programName = procProgramName);
    ~WaylandWindowList() override;

    // The compositor gives its window list.
    bool hasToplevels() const { return toplevels_ != nullptr; }

    std::optional<ActiveApplication> activeApplication() override;
    QList<QVariantMap> windowList() override;
    void setActivationHandler(std::function<void()> handler) override;

    std::expected<QList<RunningApplication>, ReadFailure> runningApplications(const QString& bundleIdentifier) override;
    std::expected<QStringList, ReadFailure> windowTitles(const RunningApplication& application) override;
    std::expected<bool, ReadFailure> activate(const RunningApplication& application) override;

    // The decisions, on what the two sources said (nullopt: the source is missing or did not
    // answer), for the reads above.
    static std::optional<ActiveApplication> frontmost(const std::optional<QList<Toplevel>>& toplevels,
        const std::optional<QList<Application>>& applications, const ProgramName& programName);
    // The process of a compositor's window among the accessibility bus's applications; 0 when
    // none matches.
    static qint64 processOf(
        const Toplevel& toplevel, const QList<Application>& applications, const ProgramName& programName);
    // The executable's file name of a running process, from /proc.
    static QString procProgramName(qint64 processID);

private:
    std::optional<QList<Toplevel>> readToplevels() const;
    std::optional<QList<Application>> readApplications() const;

    std::shared_ptr<WaylandForeignToplevels> toplevels_;
    std::shared_ptr<AtSpiFocusedElementReader> accessibility_;
    ProgramName programName_;
    std::unique_ptr<QObject> context_;
    std::function<void()> handler_;
    // the compositor's activated window as last told, to call the handler on a change only
    std::shared_ptr<std::optional<Toplevel>> lastActive_;
};
