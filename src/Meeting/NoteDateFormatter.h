#pragma once
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The date texts of an archive note, for people: the start as the locale's medium date and short
// time ("Mar 5, 2025, 9:30 AM" in US English), the end as the short time only, both in the local
// time zone. The system form comes from ICU with the locale of `QLocale::system()`; tests install
// a pinned one. The two readers turn such texts back into a time (the end's day is the start's, or
// the next when the end's time of day is earlier); a formatter without them reads nothing. Any
// thread.
struct NoteDateFormatter {
    std::function<QString(const QDateTime&)> startText;
    std::function<QString(const QDateTime&)> endText;
    std::function<std::optional<QDateTime>(const QString&)> readStart;
    std::function<std::optional<QDateTime>(const QString&, const QDateTime& start)> readEnd;

    // The locale's own forms (ICU's medium date and short time styles).
    static NoteDateFormatter system();
    // The same forms of a named locale ("de_DE", "en_US").
    static NoteDateFormatter forLocale(const QString& localeName);
};
