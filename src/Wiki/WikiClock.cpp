/*
 * Supplies time and identifiers through two function slots that are empty by default, in which
 * case the system's sources answer. An override fills the slots and later puts back what they
 * held.
 */
#include "Wiki/WikiClock.h"

#include "Support/UuidString.h"

namespace {

std::function<QDateTime()>& nowSource()
{
    static std::function<QDateTime()> source;
    return source;
}

std::function<QString()>& uuidSource()
{
    static std::function<QString()> source;
    return source;
}

} // namespace

QDateTime WikiClock::now()
{
    return nowSource() ? nowSource()().toUTC() : QDateTime::currentDateTimeUtc();
}

QString WikiClock::newUuid()
{
    return uuidSource() ? uuidSource()() : UuidString::make();
}

WikiClock::Override::Override(std::function<QDateTime()> now, std::function<QString()> uuid)
    : previousNow_(nowSource())
    , previousUuid_(uuidSource())
{
    if (now) {
        nowSource() = std::move(now);
    }
    if (uuid) {
        uuidSource() = std::move(uuid);
    }
}

WikiClock::Override::~Override()
{
    // Restoring the saved functions lets overrides nest, provided they end in the reverse order of
    // their creation.
    nowSource() = std::move(previousNow_);
    uuidSource() = std::move(previousUuid_);
}
