#pragma once
#include <QString>
#include <QStringList>

// Text measured in user-perceived characters (grapheme clusters), as the user and the Swift
// string model count them: an emoji with modifiers or a letter with combining marks is one.
struct GraphemeClusters {
    static qsizetype count(const QString& text);
    // The first `limit` characters of `text` (all of it when shorter; none for a limit of 0 or less).
    static QString prefix(const QString& text, qsizetype limit);
    // The last `limit` characters of `text` (all of it when shorter; none for a limit of 0 or less).
    static QString suffix(const QString& text, qsizetype limit);
    // Every character of `text` in order, each as its own string.
    static QStringList split(const QString& text);
};
