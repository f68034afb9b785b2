#pragma once
// xev (x11-utils), a program nobody here wrote, in front with a window of its own: the focused
// application whose key events a test reads back, as xev prints them.
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <vector>

class XevWindow {
public:
    struct KeyEvent {
        bool press = true;
        unsigned state = 0;
        unsigned keyCode = 0;
        QString keysym;
    };

    static bool isInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("xev")).isEmpty(); }

    ~XevWindow()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // False when it did not come up with the keyboard's focus (xev names no process on its window,
    // so its window is found by its name; a window manager that does not focus it is asked to).
    bool start()
    {
        process_.start(QStringLiteral("xev"),
            { QStringLiteral("-event"), QStringLiteral("keyboard"), QStringLiteral("-name"),
                QString::fromLatin1(windowName) });
        if (!process_.waitForStarted(10000)) {
            return false;
        }
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return false;
        }
        Window window = 0;
        const bool found = spinUntil(
            [&] { return (window = named(display, DefaultRootWindow(display))) != 0; }, std::chrono::seconds(20));
        bool focused = false;
        if (found) {
            focused = spinUntil(
                [&] { return XTestKeyboard::windowHasInputFocus(display, window); }, std::chrono::seconds(3));
            for (int attempt = 0; attempt < 10 && !focused; ++attempt) {
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
                XSync(display, 0);
                focused = spinUntil(
                    [&] { return XTestKeyboard::windowHasInputFocus(display, window); }, std::chrono::seconds(1));
            }
        }
        XCloseDisplay(display);
        return focused;
    }

    // Every key event xev printed so far, in order.
    const std::vector<KeyEvent>& events()
    {
        output_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        static const QRegularExpression event(
            QStringLiteral("(KeyPress|KeyRelease) event,[^\\n]*\\n[^\\n]*\\n\\s*state 0x([0-9a-f]+), keycode (\\d+) "
                           "\\(keysym 0x[0-9a-f]+, ([^)]*)\\)"));
        parsed_.clear();
        auto matches = event.globalMatch(output_);
        while (matches.hasNext()) {
            const auto match = matches.next();
            parsed_.push_back({ match.captured(1) == QLatin1String("KeyPress"), match.captured(2).toUInt(nullptr, 16),
                match.captured(3).toUInt(), match.captured(4) });
        }
        return parsed_;
    }
    // The presses of this key xev got, with the state (modifier mask) of each.
    std::vector<unsigned> pressesOf(unsigned keyCode)
    {
        std::vector<unsigned> states;
        for (const KeyEvent& e : events()) {
            if (e.press && e.keyCode == keyCode) {
                states.push_back(e.state);
            }
        }
        return states;
    }
    // Waits until xev has got a press of this key (false when none came).
    bool awaitPressOf(unsigned keyCode, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return spinUntil([&] { return !pressesOf(keyCode).empty(); }, limit);
    }
    qint64 processID() const { return process_.processId(); }

private:
    static constexpr const char* windowName = "vs-xev";

    // The window under `parent` that carries xev's name, or 0.
    static Window named(Display* display, Window parent)
    {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
            return 0;
        }
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                found = std::strcmp(name, windowName) == 0 ? children[i] : 0;
                XFree(name);
            }
            if (found == 0) {
                found = named(display, children[i]);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }
    QProcess process_;
    QString output_;
    std::vector<KeyEvent> parsed_;
};
