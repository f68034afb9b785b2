#pragma once
// What a screen reader would read aloud of a window, checked for internal symbol ids
// ("brain.head.profile") where words belong. The walk takes the window's accessibility tree as
// Qt's accessibility bridge hands it to AT-SPI (QAccessibleInterface from the window down), and
// every widget below the window, shown or not, with its own interface: a page not shown yet is
// checked too.
#include "UI/Components/SymbolIcon.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QWidget>

namespace accessiblenames {

// A symbol of the icon table, or a name made like one: lower-case words joined by dots, the last
// no file ending or domain ("notes.md", "example.com" are words a user reads).
inline bool isSymbolID(const QString& name)
{
    if (name.isEmpty()) {
        return false;
    }
    if (SymbolIcon::symbols().contains(name)) {
        return true;
    }
    static const QRegularExpression symbolLike(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)+$"));
    static const QRegularExpression wordsEnding(
        QStringLiteral("\\.(com|org|net|io|co|ai|app|dev|md|txt|json|csv|gguf|bin|onnx|en)$"));
    return symbolLike.match(name).hasMatch() && !wordsEnding.match(name).hasMatch();
}

inline QString describe(QAccessibleInterface* node)
{
    QObject* object = node->object();
    const QString owner = object
        ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName()
        : QStringLiteral("(item)");
    return owner + QStringLiteral(": \"") + node->text(QAccessible::Name) + QLatin1Char('"');
}

inline void walk(QAccessibleInterface* node, QStringList& found, QSet<QAccessibleInterface*>& seen, int depth = 0)
{
    if (!node || !node->isValid() || seen.contains(node) || depth > 80) {
        return;
    }
    seen.insert(node);
    if (isSymbolID(node->text(QAccessible::Name)) || isSymbolID(node->text(QAccessible::Description))) {
        found << describe(node);
    }
    for (int i = 0; i < node->childCount(); ++i) {
        walk(node->child(i), found, seen, depth + 1);
    }
}

// The names (with their owners) in the window that are symbol ids; empty when every name is words
// or nothing.
inline QStringList symbolIDNames(QWidget* window)
{
    QStringList found;
    QSet<QAccessibleInterface*> seen;
    walk(QAccessible::queryAccessibleInterface(window), found, seen);
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        walk(QAccessible::queryAccessibleInterface(widget), found, seen);
    }
    found.removeDuplicates();
    return found;
}

} // namespace accessiblenames
