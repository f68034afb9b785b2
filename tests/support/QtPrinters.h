#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <ostream>

// Readable gtest failure messages for Qt text and dates (gtest would print QString as raw
// UTF-16 units). Include in a test file that compares them.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QDateTime& date, std::ostream* out)
{
    *out << date.toString(Qt::ISODateWithMs).toStdString();
}

inline void PrintTo(const std::optional<QString>& text, std::ostream* out)
{
    if (text) {
        PrintTo(*text, out);
    } else {
        *out << "(none)";
    }
}
