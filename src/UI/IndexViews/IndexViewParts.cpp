/*
 * Factory functions for the labels, rules and row buttons that index pages are put together from,
 * plus a helper that adds a context menu to an existing widget. The widgets come back without a
 * parent, so the caller must place them in a layout or give them an owner. A row button starts out
 * empty: the caller installs a layout on it, and from then on the button takes its size from that
 * layout.
 */
#include "UI/IndexViews/IndexViewParts.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>

namespace {

// A flat button sized by the row laid out inside it (a plain button only measures its own text).
class LayoutButton : public QPushButton {
public:
    // The row's texts are child labels, so the button's own text is empty and its usual hint would
    // ignore them. With the layout's hint, a row with margins of 10 above and below a 20 high
    // label asks for a height of 40. Until a layout is installed, the normal button hint applies.
    QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() != nullptr ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
};

} // namespace

QLabel* IndexViewParts::symbolLabel(const QString& symbol, int size, const QColor& tint, const QString& objectName)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    SymbolIcon::describe(label, symbol);
    label->setPixmap(SymbolIcon::tinted(symbol, tint, size));
    label->setFixedSize(size, size);
    // Clicks on the symbol go to the widget under it, so a symbol inside a row button doesn't
    // block the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* IndexViewParts::textLabel(const QString& text, const QFont& font, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    // Without this, QLabel guesses the format, and a name containing something like "<b>" could be
    // rendered as markup instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QFrame* IndexViewParts::divider(const QString& objectName)
{
    auto* line = new QFrame;
    line->setObjectName(objectName);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Reads the palette at each call. A pixmap already tinted with an earlier result keeps its colour
// when the palette changes.
QColor IndexViewParts::secondaryColor()
{
    QColor text = QApplication::palette().color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    return text;
}

void IndexViewParts::addOpenInNewTabMenu(QWidget* widget, std::function<void()> open)
{
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        widget, &QWidget::customContextMenuRequested, widget, [widget, open = std::move(open)](const QPoint& at) {
            auto* menu = new QMenu(widget);
            menu->setObjectName(QStringLiteral("openInNewTabMenu"));
            // A new menu is made for each request, and `popup` returns at once, so the menu has to
            // outlive this call. It is deleted when it closes; otherwise menus would pile up as
            // children of the widget.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* action = menu->addAction(QStringLiteral("Open in new tab"));
            action->setObjectName(QStringLiteral("openInNewTab"));
            QObject::connect(action, &QAction::triggered, widget, open);
            menu->popup(widget->mapToGlobal(at));
        });
}

QAbstractButton* IndexViewParts::rowButton(const QString& objectName, const QString& accessibleName)
{
    auto* button = new LayoutButton;
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    // The fixed vertical policy holds a row at its layout's height, while the width may grow with
    // the list.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return button;
}
