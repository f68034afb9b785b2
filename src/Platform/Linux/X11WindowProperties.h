#pragma once
#include <QList>
#include <QString>

#include <X11/Xlib.h>

#include <optional>

// Reads of top-level window properties shared by the X11 services. Callers hold their display's
// lock; nothing here waits beyond the X server's reply.
struct X11WindowProperties {
    struct ClassHint {
        QString instance;
        QString windowClass;
    };

    static Atom atom(Display* display, const char* name);
    // The 32-bit items of a property (Xlib hands them out as longs); none when the request failed,
    // the property is missing or it has another type.
    static std::optional<QList<unsigned long>> longs(Display* display, Window window, Atom property, Atom type);
    // An 8-bit property as UTF-8; empty when missing.
    static QString text(Display* display, Window window, Atom property, Atom type);
    // _NET_WM_NAME, else WM_NAME; empty without either.
    static QString title(Display* display, Window window);
    static std::optional<ClassHint> classHint(Display* display, Window window);
    // _NET_WM_PID.
    static std::optional<qint64> processID(Display* display, Window window);
};
