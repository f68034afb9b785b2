#pragma once
#include <QByteArray>

#include <ctime>

// Pins the process's local time zone (TZ) for one test, e.g. "America/New_York"; puts the
// earlier one back on destruction.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : saved_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (saved_.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", saved_);
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray saved_;
};
