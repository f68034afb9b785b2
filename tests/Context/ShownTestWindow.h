#pragma once
#include "Platform/Linux/X11WindowList.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWindow>

#include <unistd.h>

// A window of this test process that shows `text` in a large font on white, made the active
// window of the headless session and painted.
class ShownTestWindow {
public:
    explicit ShownTestWindow(const QString& text, QSize size = QSize(900, 300), int pixelSize = 40)
    {
        label_.setText(text);
        label_.setWordWrap(true);
        label_.setAlignment(Qt::AlignCenter);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixelSize);
        label_.setFont(font);
        label_.setAutoFillBackground(true);
        QPalette palette = label_.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        label_.setPalette(palette);
        label_.setWindowTitle(QStringLiteral("Window Text Test"));
        label_.resize(size);
        label_.move(40, 40);
        label_.show();
        label_.raise();
        label_.activateWindow();
    }

    // Whether the window became active and was painted in time.
    bool waitUntilFrontmost()
    {
        X11WindowList windows;
        const bool active = spinUntil([&] {
            const auto application = windows.activeApplication();
            return label_.windowHandle() != nullptr && label_.windowHandle()->isExposed() && application
                && application->processID == qint64(::getpid()) && application->windowID == quint32(label_.winId());
        });
        label_.repaint();
        drainEvents();
        return active;
    }

    QLabel& widget() { return label_; }
    quint32 windowID() { return quint32(label_.winId()); }

private:
    QLabel label_;
};
