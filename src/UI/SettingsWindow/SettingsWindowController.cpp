#include "UI/SettingsWindow/SettingsWindowController.h"

#include "Support/Notifications.h"
#include "UI/SettingsWindow/SettingsView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The top-level window: closing it hides it and keeps it.
class SettingsWindow : public QWidget {
public:
    SettingsWindow()
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        hide();
    }
};

}  // namespace

SettingsWindowController::SettingsWindowController(QObject* parent)
    : QObject(parent)
{
}

SettingsWindowController::~SettingsWindowController()
{
    delete window_.data();
}

void SettingsWindowController::show(AppState& appState, std::optional<SettingsSection> section)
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
    view_ = new SettingsView(appState, section.value_or(SettingsSection::general), window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    window->setFixedSize(contentWidth, contentHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window_ = window;
    bringToFront();
}

void SettingsWindowController::bringToFront()
{
    window_->show();
    window_->raise();
    window_->activateWindow();
}
