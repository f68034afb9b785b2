/*
 * Keeps one top-level settings window alive for the controller's lifetime and decides where it
 * first appears. The first show builds the window around a new view, sizes it from the primary
 * screen's free area, stores it and raises it. Later shows skip all of that, raise the stored
 * window and pass a requested page on through the notification object. Every way of closing ends
 * in the window's close event, which hides instead, so the stored pointers stay valid between
 * shows.
 */
#include "UI/SettingsWindow/SettingsWindowController.h"

#include "Support/Notifications.h"
#include "UI/SettingsWindow/SettingsView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

// The top-level window: closing it hides it and keeps it.
class SettingsWindow : public QWidget {
public:
    SettingsWindow()
        : QWidget(nullptr, Qt::Window)
    {
        auto* close = new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
        close->setContext(Qt::WindowShortcut);
        // Where the platform's close key already is Ctrl+W, a second shortcut on the same keys
        // would make the press ambiguous, and Qt would then trigger neither.
        if (QKeySequence(QKeySequence::Close) != QKeySequence(Qt::CTRL | Qt::Key_W)) {
            auto* closeW = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this, this, &QWidget::close);
            closeW->setContext(Qt::WindowShortcut);
        }
    }

protected:
    // Escape that no control took (an open list, a shortcut being recorded) closes the window.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring the event refuses the close itself, so the window is merely hidden and its
        // state survives.
        event->ignore();
        hide();
    }
};

} // namespace

SettingsWindowController::SettingsWindowController(QObject* parent)
    : QObject(parent)
{
}

SettingsWindowController::~SettingsWindowController()
{
    // The window has no parent to delete it, so the controller does; the view goes with it as its
    // child. Before the first show the pointer is null and the delete does nothing.
    delete window_.data();
}

void SettingsWindowController::show(const SettingsWindowServices& services, std::optional<SettingsSection> section)
{
    if (window_) {
        bringToFront();
        if (section) {
            Q_EMIT Notifications::instance().showSettingsSection(rawValue(*section));
        }
        return;
    }

    auto* window = new SettingsWindow;
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(title());
    window->setAccessibleName(title());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    view_ = new SettingsView(services, section.value_or(SettingsSection::general), window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // never narrower than a page's own minimum: a page is never cut at the right
    window->setMinimumSize(std::max(minimumWidth, view_->minimumWholeWidth()), minimumHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect place = placement(screen->availableGeometry());
        // placement() knows only the fixed minimum, while a page may need more width, so its size
        // is raised to the window's real minimum here.
        window->resize(place.size().expandedTo(window->minimumSize()));
        window->move(place.topLeft());
    } else {
        window->resize(contentWidth, contentHeight);
    }
    // Must be stored before bringToFront(), which works through window_.
    window_ = window;
    bringToFront();
}

QRect SettingsWindowController::placement(const QRect& available)
{
    // room for the window manager's title bar and borders, which are not known before the first show
    constexpr int frameWidth = 16;
    constexpr int frameHeight = 48;
    // For an available area of 1280 by 700 this gives 960 by 652; with the frame that is 976 by
    // 700, so the window starts 152 from the left and 0 from the top.
    const QSize size(std::max(minimumWidth, std::min(contentWidth, available.width() - frameWidth)),
        std::max(minimumHeight, std::min(contentHeight, available.height() - frameHeight)));
    const QSize outer = size + QSize(frameWidth, frameHeight);
    QPoint topLeft(available.left() + std::max(0, (available.width() - outer.width()) / 2),
        available.top() + std::max(0, (available.height() - outer.height()) / 2));
    return QRect(topLeft, size);
}

void SettingsWindowController::bringToFront()
{
    window_->show();
    window_->raise();
    window_->activateWindow();
}
