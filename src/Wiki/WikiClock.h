#pragma once
#include <QDateTime>
#include <QString>

#include <functional>

// The clock and the identifier source of the wiki and its change log: the system's by default;
// a test swaps either for the lifetime of an `Override` (made on the main thread; read from the
// wiki's disk worker too, so only while no run is writing).
struct WikiClock {
    // The current moment (UTC).
    static QDateTime now();
    // A new random UUID in its upper-case canonical text form.
    static QString newUuid();

    // Replaces the clock and/or the identifier source until destroyed (empty functions keep the
    // current ones).
    class Override {
    public:
        explicit Override(std::function<QDateTime()> now, std::function<QString()> uuid = {});
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::function<QDateTime()> previousNow_;
        std::function<QString()> previousUuid_;
    };
};
