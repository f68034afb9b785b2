// Which application is in front in a Wayland session, decided on what the compositor's window
// list and the accessibility bus said.
#include "Platform/Linux/WaylandWindowList.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Toplevel = WaylandWindowList::Toplevel;
using Application = WaylandWindowList::Application;

// The arguments come as app id then title, while the aggregate takes title before app id, so the
// two swap places on the way in. Both are plain strings, and a mix-up would compile and only show
// as wrong matches.
Toplevel toplevel(quint32 id, const char* appID, const char* title, bool activated = false)
{
    // Initialization is positional: the order here has to follow the member order of Toplevel.
    return { id, QString::fromUtf8(title), QString::fromUtf8(appID), activated, false };
}

// The window list is taken by value and moved on, so a braced list at the call is built once and
// not copied again into the result.
Application application(qint64 pid, const char* name, QList<Application::Window> windows)
{
    return { pid, QString::fromUtf8(name), std::move(windows) };
}

// Windows are inactive unless a case says otherwise, which keeps the one active window of a list
// easy to spot.
Application::Window window(const char* title, bool active = false)
{
    return { QString::fromUtf8(title), active };
}

// The programs of the processes the cases run.
QString programOf(qint64 pid)
{
    // 41 and 42 share a program, so the program alone can't tell them apart and a title or the
    // active flag has to. 44's program differs from its bus name "Text Editor", which shows which
    // of the two ends up as the identifier. Other processes get an empty name.
    switch (pid) {
    case 41:
    case 42:
        return QStringLiteral("mousepad");
    case 43:
        return QStringLiteral("zenity");
    case 44:
        return QStringLiteral("gnome-text-editor");
    default:
        return {};
    }
}

} // namespace

// Each row feeds both sources to frontmost() and compares process, identifier, name and title. The
// compositor decides which window is in front; the bus adds the process and a readable name, and
// decides alone only where there is no compositor list.
TEST(WaylandWindowList, TheFrontmostApplicationIsTheCompositorsActivatedWindowWithItsProcessFromTheBus)
{
    // The bus's own active window is b.txt in 41, so a row that expects 42 or 43 proves that the
    // compositor's choice outranks that flag. 41 is also the only entry with an active window:
    // bus.mid(1) drops it and leaves a bus with none.
    const QList<Application> bus {
        application(41, "Mousepad", { window("a.txt - Mousepad"), window("b.txt - Mousepad", true) }),
        application(42, "Mousepad", { window("c.txt - Mousepad") }),
        application(43, "zenity", { window("Question") }),
    };
    // An absent list means that the source gave no answer, which differs from a list without an
    // activated window: the first falls back to the bus, the second means nothing is in front. For
    // the process, 0 means a window is in front but its process is unknown, while nullopt expects
    // no result at all.
    const struct {
        const char* name;
        std::optional<QList<Toplevel>> toplevels;
        std::optional<QList<Application>> applications;
        std::optional<qint64> pid; // nullopt: nothing in front
        QString identifier;
        QString localizedName;
        QString title;
    } cases[] = {
        { "the window's title names its process",
            QList<Toplevel> { toplevel(1, "org.xfce.mousepad", "c.txt - Mousepad", true),
                toplevel(2, "org.xfce.mousepad", "b.txt - Mousepad") },
            bus, 42, QStringLiteral("org.xfce.mousepad"), QStringLiteral("Mousepad"),
            QStringLiteral("c.txt - Mousepad") },
        { "two windows of one title: the active one's process",
            QList<Toplevel> { toplevel(1, "org.xfce.mousepad", "b.txt - Mousepad", true) },
            QList<Application> { application(42, "Mousepad", { window("b.txt - Mousepad") }),
                application(41, "Mousepad", { window("b.txt - Mousepad", true) }) },
            41, QStringLiteral("org.xfce.mousepad"), QStringLiteral("Mousepad"), QStringLiteral("b.txt - Mousepad") },
        { "no title on the bus: the program the app id's last part names",
            QList<Toplevel> { toplevel(1, "org.gnome.Zenity", "Progress", true) }, bus, 43,
            QStringLiteral("org.gnome.Zenity"), QStringLiteral("zenity"), QStringLiteral("Progress") },
        { "an app the bus does not know: no process, its app id for a name",
            QList<Toplevel> {
                toplevel(1, "foot", "~/src", true), toplevel(2, "org.xfce.mousepad", "a.txt - Mousepad") },
            bus, 0, QStringLiteral("foot"), QStringLiteral("foot"), QStringLiteral("~/src") },
        { "no bus at all: the compositor's window alone",
            QList<Toplevel> { toplevel(1, "org.xfce.mousepad", "a.txt - Mousepad", true) }, std::nullopt, 0,
            QStringLiteral("org.xfce.mousepad"), QStringLiteral("org.xfce.mousepad"),
            QStringLiteral("a.txt - Mousepad") },
        { "the compositor has no activated window: nothing, whatever the bus says",
            QList<Toplevel> { toplevel(1, "org.xfce.mousepad", "b.txt - Mousepad") }, bus, std::nullopt, {}, {}, {} },
        { "no compositor list: the bus's active window, its program as the identifier", std::nullopt,
            QList<Application> { application(43, "zenity", { window("Question") }),
                application(44, "Text Editor", { window("Draft"), window("notes.md", true) }) },
            44, QStringLiteral("gnome-text-editor"), QStringLiteral("Text Editor"), QStringLiteral("notes.md") },
        { "no compositor list and no active window on the bus", std::nullopt, bus.mid(1), std::nullopt, {}, {}, {} },
        { "neither source", std::nullopt, std::nullopt, std::nullopt, {}, {}, {} },
    };
    for (const auto& c : cases) {
        const auto active = WaylandWindowList::frontmost(c.toplevels, c.applications, programOf);
        // This has to stop the test on a mismatch, because the lines below dereference both
        // optionals.
        ASSERT_EQ(active.has_value(), c.pid.has_value()) << c.name;
        // Here the row expects nothing in front as well, so there are no fields to compare.
        if (!active) {
            continue;
        }
        EXPECT_EQ(active->processID, *c.pid) << c.name;
        EXPECT_EQ(active->bundleIdentifier, c.identifier) << c.name;
        EXPECT_EQ(active->localizedName, c.localizedName) << c.name;
        EXPECT_EQ(active->windowTitle, c.title) << c.name;
    }
}

// The program of a process, as X11's window class would name it.
TEST(WaylandWindowList, TheProgramOfAProcessIsItsExecutablesName)
{
    // The test's own process is the one whose executable path is known for sure. The full file
    // name is expected: a name cut to 15 characters, as the kernel's short process name is, would
    // fail for a longer test binary.
    EXPECT_EQ(WaylandWindowList::procProgramName(QCoreApplication::applicationPid()),
        QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(WaylandWindowList::procProgramName(0), QString());
    // The largest int lies far above the highest process number Linux hands out, so the lookup has
    // to fail and answer with an empty name.
    EXPECT_EQ(WaylandWindowList::procProgramName(std::numeric_limits<int>::max()), QString()) << "no such process";
}
