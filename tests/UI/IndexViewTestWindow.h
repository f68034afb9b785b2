#pragma once
// A plain test window for one index view (a list or a dossier page) filling it, shown, exposed
// and active; with the pointer helpers the index view tests share.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>

#include "support/EventLoop.h"
#include "support/XTestPointer.h"

class IndexViewTestWindow {
public:
    explicit IndexViewTestWindow(QWidget* view, QSize size = QSize(820, 720))
        : window_(std::make_unique<QWidget>())
    {
        window_->setObjectName(QStringLiteral("indexViewTestWindow"));
        auto* column = new QVBoxLayout(window_.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        window_->resize(size);
        window_->show();
        window_->raise();
        window_->activateWindow();
    }

    bool isReady() const
    {
        using namespace std::chrono_literals;
        return spinUntil([this] {
            return window_->windowHandle() && window_->windowHandle()->isExposed() && window_->isActiveWindow();
        });
    }

    QWidget* window() const { return window_.get(); }

private:
    std::unique_ptr<QWidget> window_;
};

// Waits one double-click interval, so two clicks of one test never make a double click.
inline void waitOutDoubleClick()
{
    xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
}

inline QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// A real click on `widget`'s centre.
inline void clickOn(const QWidget* widget)
{
    waitOutDoubleClick();
    clickAt(centreOf(widget));
    xtestpointer::pumpEvents(50);
}

// A right click on `widget`, then a click on the item `actionName` of the context menu it opens;
// false when no such menu came up.
inline bool chooseFromContextMenu(const QWidget* widget, const QString& actionName)
{
    using namespace std::chrono_literals;
    waitOutDoubleClick();
    rightClickAt(centreOf(widget));
    QMenu* menu = nullptr;
    if (!spinUntil([&] {
            return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr && menu->isVisible();
        })) {
        return false;
    }
    QAction* action = menu->findChild<QAction*>(actionName);
    if (action == nullptr) {
        return false;
    }
    xtestpointer::pumpEvents(100);
    clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
    return spinUntil([] { return QApplication::activePopupWidget() == nullptr; });
}

// The desktop point of the link `href` on the first line of a rich-text label, found by moving the
// real pointer along that line until the label reports the link under it; nothing when no point
// of the line shows it.
inline std::optional<QPoint> findLink(QLabel* label, const QString& href)
{
    QString hovered;
    const auto connection = QObject::connect(label, &QLabel::linkHovered, [&](const QString& link) { hovered = link; });
    const int y = label->contentsRect().top() + label->fontMetrics().height() / 2 + 1;
    std::optional<QPoint> found;
    for (int x = label->contentsRect().left() + 2; x < label->contentsRect().right() && !found; x += 4) {
        const QPoint point = label->mapToGlobal(QPoint(x, y));
        movePointerTo(point);
        xtestpointer::pumpEvents(12);
        if (hovered == href) {
            found = label->mapToGlobal(QPoint(x + 6, y));
        }
    }
    QObject::disconnect(connection);
    return found;
}
