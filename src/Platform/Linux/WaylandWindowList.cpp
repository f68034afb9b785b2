/*
 * Answers which application is in front, which windows exist and which applications run, by
 * joining two sources: the compositor's toplevels, which have app ids but no process, and the
 * accessibility bus, which has processes. Each query reads both afresh through readToplevels() and
 * readApplications(), where nullopt means the source cannot answer and an empty list means it has
 * nothing. processOf() links a toplevel to a process by title, then by name. Without toplevels the
 * bus answers alone, except for activation, which needs the compositor. Activation changes arrive
 * on the toplevels' thread and are queued to the thread of context_.
 */
#include "Platform/Linux/WaylandWindowList.h"

#include "Platform/MeetingAppIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>

namespace {

// Two empty names do not match, so windows or applications without a name are not taken for one
// another.
bool sameName(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// "org.xfce.mousepad" answers to "Mousepad", "mousepad" and "org.xfce.mousepad".
bool answersTo(const QString& appID, const QString& name)
{
    if (name.isEmpty() || appID.isEmpty()) {
        return false;
    }
    // The last dot-separated section of an id without dots is the whole id, so plain ids such as
    // "mousepad" work too.
    return sameName(appID, name) || sameName(appID.section(QLatin1Char('.'), -1), name);
}

bool hasActiveWindow(const AtSpiFocusedElementReader::Application& application)
{
    return std::any_of(
        application.windows.cbegin(), application.windows.cend(), [](const auto& window) { return window.active; });
}

QString activeTitle(const AtSpiFocusedElementReader::Application& application)
{
    for (const auto& window : application.windows) {
        if (window.active) {
            return window.title;
        }
    }
    return {};
}

// An accessible application's identifier: its program, else its accessible name.
QString identifierOf(
    const AtSpiFocusedElementReader::Application& application, const WaylandWindowList::ProgramName& programName)
{
    // A ProgramName may be an empty function, which would throw when called.
    const QString program = programName ? programName(application.processID) : QString();
    return program.isEmpty() ? application.name : program;
}

WaylandWindowList::ReadFailure nothingToRead()
{
    return { QStringLiteral("Neither the compositor nor the accessibility bus (AT-SPI) tells which applications "
                            "run in this Wayland session.") };
}

} // namespace

// Either source may be null; the read methods check for it. context_ receives the queued handler
// calls, so they run on the thread that constructs this object. lastActive_ is shared with the
// change handler, which keeps its own reference.
WaylandWindowList::WaylandWindowList(std::shared_ptr<WaylandForeignToplevels> toplevels,
    std::shared_ptr<AtSpiFocusedElementReader> accessibility, ProgramName programName)
    : toplevels_(std::move(toplevels))
    , accessibility_(std::move(accessibility))
    , programName_(std::move(programName))
    , context_(std::make_unique<QObject>())
    , lastActive_(std::make_shared<std::optional<Toplevel>>())
{
}

WaylandWindowList::~WaylandWindowList()
{
    // The toplevels are shared and may outlive this object, while their change handler captures
    // this.
    if (toplevels_) {
        toplevels_->setChangeHandler({});
    }
}

QString WaylandWindowList::procProgramName(qint64 processID)
{
    // 0 stands for an unknown process, as processOf() returns it when nothing matched.
    if (processID <= 0) {
        return {};
    }
    const QString proc = QStringLiteral("/proc/%1/").arg(processID);
    // A link to "/usr/bin/mousepad" gives "mousepad". The target is empty when the link cannot be
    // read, and the short name below is tried.
    const QString executable = QFileInfo(proc + QStringLiteral("exe")).symLinkTarget();
    if (!executable.isEmpty()) {
        // a program replaced while it runs reads "/usr/bin/x (deleted)"
        QString name = QFileInfo(executable).fileName();
        name.remove(QStringLiteral(" (deleted)"));
        return name;
    }
    // another user's process: its short name
    QFile comm(proc + QStringLiteral("comm"));
    // The kernel ends this name with a newline, hence the trim, and cuts it to 15 characters, so a
    // long program name comes back shortened.
    if (comm.open(QIODevice::ReadOnly)) {
        return QString::fromUtf8(comm.readAll()).trimmed();
    }
    return {};
}

// Tries the title over all applications before any name, since a title tells apart two processes
// of one program. Returns 0 when neither matches.
qint64 WaylandWindowList::processOf(
    const Toplevel& toplevel, const QList<Application>& applications, const ProgramName& programName)
{
    // the application that shows a window of that title, the active one first when it is active
    qint64 byTitle = 0;
    if (!toplevel.title.isEmpty()) {
        for (const Application& application : applications) {
            for (const auto& window : application.windows) {
                if (window.title != toplevel.title) {
                    continue;
                }
                // A toplevel that is not activated takes the first window with its title. An
                // activated one wants a window the bus calls active too: if applications A and B
                // both show "Untitled" and B's is active, A is only remembered and B is returned.
                if (!toplevel.activated || window.active) {
                    return application.processID;
                }
                // Keeps the first match as the fallback for when the bus marks no window of that
                // title active.
                if (byTitle == 0) {
                    byTitle = application.processID;
                }
            }
        }
    }
    if (byTitle != 0) {
        return byTitle;
    }
    // else the one that answers to the app id, the one with the active window first
    qint64 byName = 0;
    for (const Application& application : applications) {
        // Both the accessible name and the program name are tried, as either may be the one that
        // resembles the app id.
        const bool answers = answersTo(toplevel.appID, application.name)
            || answersTo(toplevel.appID, programName ? programName(application.processID) : QString());
        if (!answers) {
            continue;
        }
        // The same preference as for titles: with two processes of one program, the one with the
        // active window wins.
        if (toplevel.activated && hasActiveWindow(application)) {
            return application.processID;
        }
        if (byName == 0) {
            byName = application.processID;
        }
    }
    return byName;
}

// Works on the lists it is given and reads neither source itself. An engaged but empty toplevels
// list still means the compositor answered, and the bus is then not used to pick an application.
std::optional<WindowListService::ActiveApplication> WaylandWindowList::frontmost(
    const std::optional<QList<Toplevel>>& toplevels, const std::optional<QList<Application>>& applications,
    const ProgramName& programName)
{
    const QList<Application> accessible = applications.value_or(QList<Application>());
    if (toplevels) {
        // the compositor knows: its activated window, whatever the bus says
        const auto active = std::find_if(
            toplevels->cbegin(), toplevels->cend(), [](const Toplevel& toplevel) { return toplevel.activated; });
        // No activated window, or one without an app id, means no answer, not a fallback to the
        // bus.
        if (active == toplevels->cend() || active->appID.isEmpty()) {
            return std::nullopt;
        }
        ActiveApplication application;
        application.bundleIdentifier = active->appID;
        application.localizedName = active->appID;
        application.windowID = active->id;
        application.windowTitle = active->title;
        // Compares the app id with our desktop file name, because processOf() could not find this
        // process among the bus's applications.
        if (sameName(active->appID, QGuiApplication::desktopFileName())) {
            // our own window (the bus leaves this process out)
            application.processID = QCoreApplication::applicationPid();
        } else {
            application.processID = processOf(*active, accessible, programName);
        }
        // The app id set above stays as the display name unless the bus has a readable one for the
        // same process.
        for (const Application& candidate : accessible) {
            if (candidate.processID == application.processID && !candidate.name.isEmpty()) {
                application.localizedName = candidate.name;
            }
        }
        return application;
    }
    for (const Application& candidate : accessible) {
        if (!hasActiveWindow(candidate)) {
            continue;
        }
        ActiveApplication application;
        application.processID = candidate.processID;
        application.bundleIdentifier = identifierOf(candidate, programName);
        // An active application with neither program nor accessible name cannot be identified, so
        // the search goes on to the next.
        if (application.bundleIdentifier.isEmpty()) {
            continue;
        }
        application.localizedName = candidate.name.isEmpty() ? application.bundleIdentifier : candidate.name;
        application.windowTitle = activeTitle(candidate);
        return application;
    }
    return std::nullopt;
}

// Keeps "no compositor answer" apart from "no windows"; callers choose between the two sources by
// that difference.
std::optional<QList<WaylandWindowList::Toplevel>> WaylandWindowList::readToplevels() const
{
    if (!toplevels_ || !toplevels_->isAvailable()) {
        return std::nullopt;
    }
    return toplevels_->toplevels();
}

std::optional<QList<WaylandWindowList::Application>> WaylandWindowList::readApplications() const
{
    return accessibility_ ? accessibility_->applications() : std::nullopt;
}

std::optional<WindowListService::ActiveApplication> WaylandWindowList::activeApplication()
{
    const auto toplevels = readToplevels();
    // the bus is asked only when it can add something: the process of the compositor's window
    const bool needsBus = !toplevels
        || std::any_of(toplevels->cbegin(), toplevels->cend(), [](const Toplevel& t) { return t.activated; });
    // When the compositor answers but has no activated window, frontmost() returns nullopt
    // whatever the bus says, so skipping the read loses nothing.
    return frontmost(toplevels, needsBus ? readApplications() : std::nullopt, programName_);
}

QList<QVariantMap> WaylandWindowList::windowList()
{
    QList<QVariantMap> list;
    const auto entry = [](qint64 pid, quint32 number, const QString& owner, const QString& title) {
        QVariantMap map { { QString::fromLatin1(Key::layer), 0 }, { QString::fromLatin1(Key::alpha), 1.0 },
            { QString::fromLatin1(Key::windowNumber), number }, { QString::fromLatin1(Key::ownerName), owner },
            { QString::fromLatin1(Key::name), title } };
        // An unknown process leaves the key out of the map, so readers must expect it to be
        // missing.
        if (pid > 0) {
            map.insert(QString::fromLatin1(Key::ownerPID), pid);
        }
        return map;
    };
    const auto applications = readApplications().value_or(QList<Application>());
    if (const auto toplevels = readToplevels()) {
        for (const Toplevel& toplevel : *toplevels) {
            // Minimized windows are left out; the others keep the front-to-back order of
            // toplevels().
            if (!toplevel.minimized) {
                list.append(entry(
                    processOf(toplevel, applications, programName_), toplevel.id, toplevel.appID, toplevel.title));
            }
        }
        // Returns even an empty list, so the bus's windows are never mixed with the compositor's,
        // whose numbers come from another count.
        return list;
    }
    // the bus's windows, numbered in its order, the active one first
    quint32 number = 0;
    for (const Application& application : applications) {
        const QString owner = identifierOf(application, programName_);
        for (const auto& window : application.windows) {
            // The number is taken before the window is placed: if the third window is the active
            // one, it stands first in the list but keeps number 3.
            const QVariantMap made = entry(application.processID, ++number, owner, window.title);
            if (window.active) {
                list.prepend(made);
            } else {
                list.append(made);
            }
        }
    }
    return list;
}

void WaylandWindowList::setActivationHandler(std::function<void()> handler)
{
    // Stored in the member, and the queued call below reads it from there when it runs.
    handler_ = std::move(handler);
    if (!toplevels_) {
        return; // the bus's window events go to the focus reader's one handler
    }
    if (!handler_) {
        toplevels_->setChangeHandler({});
        return;
    }
    // The change handler is held by the toplevels themselves; a shared_ptr in it would be a cycle
    // that keeps them alive for good.
    QPointer<QObject> context(context_.get());
    std::weak_ptr<WaylandForeignToplevels> weakToplevels = toplevels_;
    auto lastActive = lastActive_;
    *lastActive = std::nullopt;
    toplevels_->setChangeHandler([this, context, weakToplevels, lastActive] {
        // on the toplevels' thread: a change of the activated window only
        const auto toplevels = weakToplevels.lock();
        if (!toplevels) {
            return;
        }
        std::optional<Toplevel> active;
        for (const Toplevel& toplevel : toplevels->toplevels()) {
            if (toplevel.activated) {
                active = toplevel;
                break;
            }
        }
        // Compares the whole Toplevel, so a new title in the same active window counts as a change
        // as well. Changes to background windows end here, and so does a first change with no
        // window active, as both sides are then nullopt.
        if (active == *lastActive) {
            return;
        }
        *lastActive = active;
        QMetaObject::invokeMethod(
            context.data(),
            [this, context] {
                // Runs on the thread of context_. handler_ is looked up at this point, so a call
                // already queued when the handler was cleared does nothing, and one queued before
                // a replacement reaches the new handler.
                if (context && handler_) {
                    handler_();
                }
            },
            Qt::QueuedConnection);
    });
}

std::expected<QList<RunningApplicationsService::RunningApplication>, RunningApplicationsService::ReadFailure>
WaylandWindowList::runningApplications(const QString& bundleIdentifier)
{
    const auto toplevels = readToplevels();
    const auto applications = readApplications();
    // Fails only when both sources are missing. If one of them answers, an empty result means the
    // application is not running.
    if (!toplevels && !applications) {
        return std::unexpected(nothingToRead());
    }
    const QList<Application> accessible = applications.value_or(QList<Application>());
    QList<RunningApplication> found;
    const auto add = [&found](RunningApplication application) {
        // A known process is listed once, however many windows it has. Entries without a process
        // are compared by window class among themselves: two "org.xfce.mousepad" windows with
        // process 0 give one entry.
        const bool known = std::any_of(found.cbegin(), found.cend(), [&](const RunningApplication& other) {
            return application.processID > 0 ? other.processID == application.processID
                                             : other.processID == 0 && other.windowClass == application.windowClass;
        });
        if (!known) {
            found.append(std::move(application));
        }
    };
    if (toplevels) {
        for (const Toplevel& toplevel : *toplevels) {
            // The app id is mapped to a bundle identifier first, as that is the form the caller
            // asks in.
            if (MeetingAppIdentity::bundleIdentifier(toplevel.appID) == bundleIdentifier && !toplevel.appID.isEmpty()) {
                add({ processOf(toplevel, accessible, programName_), bundleIdentifier, toplevel.appID });
            }
        }
    }
    // Comes second, so a process found in both sources keeps the compositor's app id as its window
    // class, and the bus adds just the processes not yet listed.
    for (const Application& application : accessible) {
        const QString windowClass = identifierOf(application, programName_);
        if (!windowClass.isEmpty() && MeetingAppIdentity::bundleIdentifier(windowClass) == bundleIdentifier) {
            add({ application.processID, bundleIdentifier, windowClass });
        }
    }
    return found;
}

std::expected<QStringList, RunningApplicationsService::ReadFailure> WaylandWindowList::windowTitles(
    const RunningApplication& application)
{
    const auto toplevels = readToplevels();
    const auto applications = readApplications();
    if (!toplevels && !applications) {
        return std::unexpected(nothingToRead());
    }
    const QList<Application> accessible = applications.value_or(QList<Application>());
    QStringList titles;
    QSet<QString> seen;
    // Both sources may report the same window, so each title is kept once, in the order first
    // seen; empty titles are dropped.
    const auto add = [&](const QString& title) {
        if (!title.isEmpty() && !seen.contains(title)) {
            seen.insert(title);
            titles.append(title);
        }
    };
    if (toplevels) {
        for (const Toplevel& toplevel : *toplevels) {
            const qint64 process = processOf(toplevel, accessible, programName_);
            // Process ids decide when both are known, even if the names would match: a second
            // process of the same program is then not ours. If either is 0, the window class or
            // the mapped bundle identifier decides.
            const bool ours = application.processID > 0 && process > 0
                ? process == application.processID
                : answersTo(toplevel.appID, application.windowClass)
                    || sameName(MeetingAppIdentity::bundleIdentifier(toplevel.appID), application.bundleIdentifier);
            if (ours) {
                add(toplevel.title);
            }
        }
    }
    for (const Application& candidate : accessible) {
        // The bus's windows are matched by process alone, so an application with process 0 gets
        // titles from the compositor only.
        if (application.processID > 0 && candidate.processID == application.processID) {
            for (const auto& window : candidate.windows) {
                add(window.title);
            }
        }
    }
    return titles;
}

std::expected<bool, RunningApplicationsService::ReadFailure> WaylandWindowList::activate(
    const RunningApplication& application)
{
    const auto toplevels = readToplevels();
    // The bus is no substitute here, as the request needs a toplevel's id.
    if (!toplevels) {
        return std::unexpected(ReadFailure { QStringLiteral(
            "This Wayland desktop does not let an application bring another one's window to the front.") });
    }
    const QList<Application> accessible = readApplications().value_or(QList<Application>());
    for (const Toplevel& toplevel : *toplevels) {
        const qint64 process = processOf(toplevel, accessible, programName_);
        // The same process-first rule as in windowTitles(), but the fallback compares the window
        // class alone, without the bundle identifier.
        const bool ours = application.processID > 0 && process > 0 ? process == application.processID
                                                                   : answersTo(toplevel.appID, application.windowClass);
        if (ours) {
            // The list runs front to back, so the first match is the application's most recently
            // activated window. The result is false if that window has closed since the list was
            // read.
            return toplevels_->activate(toplevel.id);
        }
    }
    // No window matched: false as a value, distinct from the error above for a desktop that cannot
    // do this.
    return false;
}
