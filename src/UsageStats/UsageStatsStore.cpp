/*
 * Counts uses of each feature by keeping one list of timestamps per event in memory and writing
 * the whole map back to the user defaults after a change. The constructor loads that map once;
 * from then on `record` appends to a list, trims it, saves and raises the version, while
 * `snapshot` only reads the lists and counts them. Windows are therefore worked out at the time of
 * asking, from the same timestamps that serve the lifetime figure.
 */
#include "UsageStats/UsageStatsStore.h"

#include "Support/MainThread.h"
#include "Support/ReferenceDate.h"

#include <algorithm>

QString UsageStatsStore::shortLabel(Event event)
{
    switch (event) {
    case Event::dictation:
        return QStringLiteral("Dictation");
    case Event::meetingRecord:
        return QStringLiteral("Meetings");
    case Event::granolaImport:
        return QStringLiteral("Granola");
    case Event::peoplePage:
        return QStringLiteral("People");
    case Event::qaQuestion:
        return QStringLiteral("Q&A");
    }
    // Reached only by a value outside the enum. With no `default`, the compiler can warn when a
    // new event lacks a label.
    return {};
}

QString UsageStatsStore::promptDescription(Event event)
{
    switch (event) {
    case Event::dictation:
        return QStringLiteral("Voice-to-text dictation");
    case Event::meetingRecord:
        return QStringLiteral("Native meeting recording");
    case Event::granolaImport:
        return QStringLiteral("Granola transcript import");
    case Event::peoplePage:
        return QStringLiteral("People-index pages generated");
    case Event::qaQuestion:
        return QStringLiteral("Cross-meeting Q&A questions");
    }
    return {};
}

QString UsageStatsStore::title(Window window)
{
    switch (window) {
    case Window::sevenDays:
        return QStringLiteral("7 days");
    case Window::thirtyDays:
        return QStringLiteral("30 days");
    case Window::lifetime:
        return QStringLiteral("Lifetime");
    }
    return {};
}

std::optional<int> UsageStatsStore::trailingDays(Window window)
{
    switch (window) {
    case Window::sevenDays:
        return 7;
    case Window::thirtyDays:
        return 30;
    case Window::lifetime:
        return std::nullopt;
    }
    return std::nullopt;
}

// `defaults` must not be null, since `load` dereferences it here. `defaults_` is declared before
// `events_`, so it already holds the pointer by then. An empty `clock` is replaced, which lets
// `trim` call `clock_` without a check.
UsageStatsStore::UsageStatsStore(
    std::shared_ptr<UserDefaults> defaults, std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent)
    , defaults_(std::move(defaults))
    , clock_(clock ? std::move(clock) : std::function<QDateTime()>(&QDateTime::currentDateTimeUtc))
    , events_(load(*defaults_))
{
}

void UsageStatsStore::record(Event event, qint64 count, const QDateTime& at)
{
    MainThread::assertCurrent();
    if (count < 1) {
        return;
    }
    // All `count` uses share this one time.
    const double t = ReferenceDate::secondsSince1970(at);
    QList<double>& timestamps = events_[rawValue(event)];
    // Only the last 5000 can survive the trim, so a larger count adds no more than that.
    timestamps.insert(timestamps.size(), qsizetype(std::min<qint64>(count, maxTimestampsPerEvent)), t);
    // A date past the retention is appended and removed again at once: three uses dated 100 days
    // ago leave no trace in the list, though the save and the version step still happen.
    trim(timestamps);
    save();
    // Raised last, so that whoever reacts to the change reads lists that are already trimmed and
    // saved.
    version_ = version_.value() + 1;
}

UsageStatsStore::Snapshot UsageStatsStore::snapshot(Window window, const QDateTime& asOf) const
{
    Snapshot snapshot;
    snapshot.window = window;
    const auto days = trailingDays(window);
    for (const Event event : allCases<Event>()) {
        const qint64 lifetime = lifetimeCount(event);
        const qint64 windowed = days ? recentCount(event, *days, asOf) : lifetime;
        snapshot.rows.append(Snapshot::Row { event, lifetime, windowed });
        snapshot.totalLifetime += lifetime;
        snapshot.totalWindowed += windowed;
    }
    return snapshot;
}

qint64 UsageStatsStore::lifetimeCount(Event event) const
{
    // Counts what the list still holds, so timestamps that `trim` dropped are not included.
    // `value` gives an empty list for an event never recorded and adds no key.
    return events_.value(rawValue(event)).size();
}

qint64 UsageStatsStore::recentCount(Event event, int days, const QDateTime& asOf) const
{
    // No upper bound: a timestamp after asOf counts too.
    const double cutoff = ReferenceDate::secondsSince1970(asOf) - double(days) * 86'400.0;
    const QList<double> timestamps = events_.value(rawValue(event));
    // The cutoff itself counts. With `asOf` at second 1,000,000 and 7 days, it is 1,000,000 -
    // 604,800 = 395,200, and a use at exactly 395,200 is included.
    return std::count_if(timestamps.cbegin(), timestamps.cend(), [cutoff](double t) { return t >= cutoff; });
}

void UsageStatsStore::trim(QList<double>& timestamps) const
{
    // The cutoff follows the clock, not the recorded date.
    const double cutoff = ReferenceDate::secondsSince1970(clock_()) - retentionSeconds;
    timestamps.removeIf([cutoff](double t) { return t < cutoff; });
    if (timestamps.size() > maxTimestampsPerEvent) {
        // Removes from the front, which is the order of appending and not of date: of 5,003
        // entries the first three go.
        timestamps.remove(0, timestamps.size() - maxTimestampsPerEvent);
    }
}

void UsageStatsStore::save() const
{
    QVariantMap stored;
    // Walks all keys, including ones that match no event, so unknown entries found at loading are
    // written back.
    for (auto it = events_.cbegin(); it != events_.cend(); ++it) {
        QVariantList values;
        values.reserve(it.value().size());
        for (const double t : it.value()) {
            values.append(t);
        }
        stored.insert(it.key(), values);
    }
    defaults_->set(eventsKey, stored);
}

QMap<QString, QList<double>> UsageStatsStore::load(const UserDefaults& defaults)
{
    // Taken as stored, or not at all: one value that is not an array of numbers discards the
    // whole map (the stored value stays until the next save replaces it).
    const auto stored = defaults.dictionary(eventsKey);
    if (!stored) {
        return {};
    }
    QMap<QString, QList<double>> events;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().metaType().id() != QMetaType::QVariantList) {
            return {};
        }
        QList<double> timestamps;
        const QVariantList values = it.value().toList();
        timestamps.reserve(values.size());
        for (const QVariant& value : values) {
            const int kind = value.metaType().id();
            // Whole numbers stored as 64-bit integers pass as well as doubles; text is refused
            // even where it could be converted.
            if (kind != QMetaType::Double && kind != QMetaType::LongLong) {
                return {};
            }
            timestamps.append(value.toDouble());
        }
        events.insert(it.key(), std::move(timestamps));
    }
    return events;
}
