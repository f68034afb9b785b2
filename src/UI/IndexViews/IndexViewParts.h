#pragma once
#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QAbstractButton;
class QFrame;
class QLabel;
class QWidget;

// Small pieces shared by the index list and the dossier page. Main thread.
struct IndexViewParts {
    // A label showing `symbol` at `size` pixels in `tint`.
    static QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint, const QString& objectName);
    // A label of plain text in `font`.
    static QLabel* textLabel(const QString& text, const QFont& font, const QString& objectName);
    // A thin horizontal rule.
    static QFrame* divider(const QString& objectName);
    // The secondary text colour of the application palette.
    static QColor secondaryColor();
    // Gives `widget` a context menu with the one item "Open in new tab", which calls `open`.
    static void addOpenInNewTabMenu(QWidget* widget, std::function<void()> open);
    // A flat button whose label is the children laid out in its own row (for rows of a symbol and
    // texts); its whole rectangle takes clicks.
    static QAbstractButton* rowButton(const QString& objectName, const QString& accessibleName);
};
