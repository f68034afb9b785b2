/*
 * Fetches properties of one window with Xlib requests that wait for the reply, and copies the
 * results into Qt values, so callers have no Xlib memory to free. Raw reads go through longs() for
 * 32-bit items and text() for bytes; title() and processID() look up their atoms and build on
 * those two, while classHint() leaves the parsing to Xlib. Nothing is cached between calls.
 */
#include "Platform/Linux/X11WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

Atom X11WindowProperties::atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

std::optional<QList<unsigned long>> X11WindowProperties::longs(
    Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 65536 items come back.
    if (XGetWindowProperty(
            display, window, property, 0, 65536, False, type, &actualType, &format, &count, &after, &data)
        != Success) {
        return std::nullopt;
    }
    QList<unsigned long> values;
    if (data != nullptr) {
        if (actualType == type && format == 32) {
            // Xlib stores format 32 items as C longs, 8 bytes each on 64-bit Linux, so a cast to a
            // 32-bit type would misread them.
            const auto* items = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                values.append(items[i]);
            }
        }
        XFree(data);
    }
    // A missing property has the actual type None and ends here; one that exists without items
    // gives an empty list instead.
    if (actualType != type) {
        return std::nullopt;
    }
    return values;
}

QString X11WindowProperties::text(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString text;
    if (XGetWindowProperty(
            display, window, property, 0, 65536, False, type, &actualType, &format, &count, &after, &data)
            == Success
        && data != nullptr) {
        // For a property of another type the server sends no items: the count is 0 and the text
        // stays empty.
        if (format == 8) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        }
        XFree(data);
    }
    return text;
}

QString X11WindowProperties::title(Display* display, Window window)
{
    const QString title = text(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"));
    return title.isEmpty() ? text(display, window, XA_WM_NAME, XA_STRING) : title;
}

std::optional<X11WindowProperties::ClassHint> X11WindowProperties::classHint(Display* display, Window window)
{
    XClassHint hint { nullptr, nullptr };
    if (XGetClassHint(display, window, &hint) == 0) {
        return std::nullopt;
    }
    ClassHint result { QString::fromLocal8Bit(hint.res_name), QString::fromLocal8Bit(hint.res_class) };
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return result;
}

std::optional<qint64> X11WindowProperties::processID(Display* display, Window window)
{
    const auto pid = longs(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL);
    if (!pid || pid->isEmpty()) {
        return std::nullopt;
    }
    return qint64(pid->first());
}
