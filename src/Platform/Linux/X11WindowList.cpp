/*
 * Reads the window manager's properties to describe the active window and the visible windows, and
 * reports changes of the active window. When activation is watched, the constructor selects
 * property events on the root and watches the connection's socket; the notifier leads to
 * drainEvents, which empties Xlib's queue and calls the handler. The queries share that connection
 * under mutex_, and since waiting for their replies can pull events off the socket, they also
 * schedule a drain. A reader from openSeparateReader has its own connection and watches nothing.
 */
#include "Platform/Linux/X11WindowList.h"

#include "Platform/Linux/X11QuietErrors.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// after Qt: Xlib defines macros that clash with Qt names
#include "Platform/Linux/X11WindowProperties.h"

namespace {

using Properties = X11WindowProperties;

// The frame in root coordinates, whether or not the window is mapped; nullopt once it is gone. The
// origin is translated because XWindowAttributes gives it relative to the parent.
std::optional<QRect> rootFrame(Display* display, Window window, Window root)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return QRect(x, y, attributes.width, attributes.height);
}

// The keys of the [Desktop Entry] group (unlocalised values).
QHash<QString, QString> desktopEntryFields(const QString& path)
{
    QHash<QString, QString> fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return fields;
    }
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header, such as that of a desktop action, ends the entry, so its
            // Name cannot replace the application's.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line needs a key before the equals sign. Name[de] stays a key of its own and does not
        // overwrite Name; a repeated key keeps its last value.
        if (!inEntry || equals <= 0 || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        fields.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return fields;
}

} // namespace

X11WindowList::X11WindowList(const char* displayName, Activation activation)
    : displayName_(displayName)
{
    X11QuietErrors::install();
    display_ = XOpenDisplay(displayName);
    if (display_ == nullptr) {
        return;
    }
    root_ = DefaultRootWindow(display_);
    // Without watching, no events are selected and there is no notifier, so drainEventsLater does
    // nothing.
    if (activation == Activation::notWatched) {
        return;
    }
    XSelectInput(display_, root_, PropertyChangeMask);
    // XSelectInput waits for no reply, so the flush is what sends it before the first query.
    XFlush(display_);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drainEvents(); });
}

X11WindowList::~X11WindowList()
{
    // The notifier watches the connection's socket and its callbacks use this object, so it goes
    // before the connection closes.
    notifier_.reset();
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

void X11WindowList::setActivationHandler(std::function<void()> handler)
{
    activationHandler_ = std::move(handler);
}

std::unique_ptr<WindowListService> X11WindowList::openSeparateReader()
{
    auto reader = std::make_unique<X11WindowList>(
        displayName_.isNull() ? nullptr : displayName_.constData(), Activation::notWatched);
    if (!reader->isConnected()) {
        return nullptr;
    }
    return reader;
}

// Xlib may read an event into its queue while it waits for a query's reply. The socket then has
// nothing left to read and the notifier stays silent, so a drain is posted to the event loop.
// Posting it also keeps the handler from running inside the query.
void X11WindowList::drainEventsLater()
{
    if (notifier_) {
        QTimer::singleShot(0, notifier_.get(), [this] { drainEvents(); });
    }
}

void X11WindowList::drainEvents()
{
    if (display_ == nullptr) {
        return;
    }
    // Several changes in one batch lead to a single call of the handler.
    bool activated = false;
    {
        const std::lock_guard lock(mutex_);
        const Atom active = Properties::atom(display_, "_NET_ACTIVE_WINDOW");
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == active) {
                activated = true;
            }
        }
    }
    // Called after the lock is released, because a handler that queries this list takes mutex_
    // again.
    if (activated && activationHandler_) {
        activationHandler_();
    }
}

std::optional<WindowListService::ActiveApplication> X11WindowList::activeApplication()
{
    if (display_ == nullptr) {
        return std::nullopt;
    }
    drainEventsLater();
    const std::lock_guard lock(mutex_);
    const auto active = Properties::longs(display_, root_, Properties::atom(display_, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    // The window manager sets the property to None while no window is active.
    if (!active || active->isEmpty() || active->first() == None) {
        return std::nullopt;
    }
    const Window window = active->first();
    const auto classHint = Properties::classHint(display_, window);
    if (!classHint || classHint->windowClass.isEmpty()) {
        return std::nullopt;
    }
    ActiveApplication application;
    application.windowID = quint32(window);
    application.bundleIdentifier = classHint->windowClass;
    application.processID = Properties::processID(display_, window).value_or(0);
    application.localizedName = desktopEntryName(classHint->windowClass);
    if (application.localizedName.isEmpty()) {
        application.localizedName = classHint->windowClass;
    }
    application.windowTitle = Properties::title(display_, window);
    application.windowFrame = rootFrame(display_, window, root_).value_or(QRect());
    return application;
}

QList<QVariantMap> X11WindowList::windowList()
{
    QList<QVariantMap> list;
    if (display_ == nullptr) {
        return list;
    }
    drainEventsLater();
    const std::lock_guard lock(mutex_);
    const Atom stateAtom = Properties::atom(display_, "_NET_WM_STATE");
    const Atom hidden = Properties::atom(display_, "_NET_WM_STATE_HIDDEN");
    const Atom above = Properties::atom(display_, "_NET_WM_STATE_ABOVE");
    const Atom typeAtom = Properties::atom(display_, "_NET_WM_WINDOW_TYPE");
    const Atom desktop = Properties::atom(display_, "_NET_WM_WINDOW_TYPE_DESKTOP");
    const Atom dock = Properties::atom(display_, "_NET_WM_WINDOW_TYPE_DOCK");
    const Atom notification = Properties::atom(display_, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    const Atom opacity = Properties::atom(display_, "_NET_WM_WINDOW_OPACITY");

    // An unreadable list counts as empty, so the caller sees no windows rather than an error.
    const auto stacking
        = Properties::longs(display_, root_, Properties::atom(display_, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW)
              .value_or(QList<unsigned long>());
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        const Window window = *it;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) {
            continue;
        }
        const auto states = Properties::longs(display_, window, stateAtom, XA_ATOM).value_or(QList<unsigned long>());
        if (states.contains(hidden)) {
            continue;
        }
        const auto types = Properties::longs(display_, window, typeAtom, XA_ATOM).value_or(QList<unsigned long>());
        if (types.contains(desktop)) {
            continue;
        }
        // The first match decides: a dock that is also kept above gets 20, not 3, and an ordinary
        // window stays at 0.
        int layer = 0;
        if (types.contains(notification)) {
            layer = 25;
        } else if (types.contains(dock)) {
            layer = 20;
        } else if (states.contains(above)) {
            layer = 3;
        }
        QVariantMap entry;
        entry.insert(QLatin1String(Key::windowNumber), quint32(window));
        entry.insert(QLatin1String(Key::layer), layer);
        // Process ID, bounds and owner name are left out when they cannot be read; the title is
        // inserted even when empty.
        if (const auto pid = Properties::processID(display_, window)) {
            entry.insert(QLatin1String(Key::ownerPID), *pid);
        }
        // The property is a 32-bit fraction of 0xffffffff: 0x7fffffff gives about 0.5, and a
        // window without it counts as opaque. Xlib hands the value over in a long, so the cast
        // keeps the low 32 bits.
        const auto alpha = Properties::longs(display_, window, opacity, XA_CARDINAL);
        entry.insert(QLatin1String(Key::alpha),
            !alpha || alpha->isEmpty() ? 1.0 : double(quint32(alpha->first())) / 4294967295.0);
        if (const auto frame = rootFrame(display_, window, root_)) {
            entry.insert(QLatin1String(Key::bounds),
                QVariantMap { { QStringLiteral("X"), frame->x() }, { QStringLiteral("Y"), frame->y() },
                    { QStringLiteral("Width"), frame->width() }, { QStringLiteral("Height"), frame->height() } });
        }
        if (const auto classHint = Properties::classHint(display_, window)) {
            entry.insert(QLatin1String(Key::ownerName), classHint->windowClass);
        }
        entry.insert(QLatin1String(Key::name), Properties::title(display_, window));
        list.append(entry);
    }
    return list;
}

QString X11WindowList::desktopEntryName(const QString& windowClass)
{
    // Shared by all instances in the process. The lock is held during the search, so two threads
    // asking at once do not both scan the folders. A failed search is cached as an empty name, so
    // an entry installed later is not noticed.
    static std::mutex cacheMutex;
    static QHash<QString, QString> cache;
    const std::lock_guard lock(cacheMutex);
    if (const auto it = cache.constFind(windowClass); it != cache.constEnd()) {
        return *it;
    }
    QString found;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QString lowered = windowClass.toLower();
    for (const QString& folder : folders) {
        const QDir dir(folder);
        const QStringList entries = dir.entryList({ QStringLiteral("*.desktop") }, QDir::Files);
        for (const QString& file : entries) {
            const auto fields = desktopEntryFields(dir.filePath(file));
            // 8 is the length of ".desktop": org.example.Viewer.desktop becomes
            // org.example.viewer, which matches the class Viewer through its last part.
            const QString base = file.chopped(8).toLower();
            if (fields.value(QStringLiteral("StartupWMClass")).compare(windowClass, Qt::CaseInsensitive) == 0
                || base == lowered || base.endsWith(QLatin1Char('.') + lowered)) {
                found = fields.value(QStringLiteral("Name"));
                // A matching entry without a Name does not end the search.
                if (!found.isEmpty()) {
                    break;
                }
            }
        }
        if (!found.isEmpty()) {
            break;
        }
    }
    cache.insert(windowClass, found);
    return found;
}
