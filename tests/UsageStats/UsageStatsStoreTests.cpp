/*
 * Pins down how the store records uses, trims them, counts them by window and saves them.
 * Typically a test seeds a defaults object, builds a store with a controlled clock over it,
 * records some uses, and then checks the lists in memory, the saved dictionary and the snapshot.
 * Seeding comes before the store is built, so it plays the part of data left by an earlier run.
 * Loading is expected to take saved lists as they are and recording to trim them, which is why
 * several tests seed values that a record call would cut.
 */
#include "UsageStats/UsageStatsStore.h"

#include "Support/ReferenceDate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using Event = UsageStatsStore::Event;
using Window = UsageStatsStore::Window;

constexpr double day = 86'400.0;
// Spelled out here instead of taken from the class, so a changed key, which would orphan counters
// already saved, makes these tests fail.
const QString eventsKey = QStringLiteral("usageStats.events.v1");

// The 250 ms make `nowSeconds` 1741608000.25, a fraction that a double holds exactly. The equality
// checks below therefore also catch a loss of sub-second precision.
const QDateTime now = QDateTime(QDate(2025, 3, 10), QTime(12, 0, 0, 250), Qt::UTC);
// Must stay below `now`: variables in one source file are initialised in the order of their
// definitions.
const double nowSeconds = ReferenceDate::secondsSince1970(now);

// A store over in-memory defaults with the clock fixed at `now`.
struct Fixture {
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    // Read through the fixture whenever the store asks for the time, so a test can set it to
    // another moment.
    QDateTime clockTime = now;

    // The default is an invalid QVariant, which leaves the key absent. That differs from storing
    // an empty dictionary.
    explicit Fixture(const QVariant& stored = {})
    {
        if (stored.isValid()) {
            defaults->set(eventsKey, stored);
        }
    }

    std::unique_ptr<UsageStatsStore> makeStore()
    {
        // The clock holds a pointer to the fixture, so the store must not outlive it. Tests
        // declare the fixture first, which means it is destroyed last.
        return std::make_unique<UsageStatsStore>(defaults, [this] { return clockTime; });
    }

    // Reads the defaults and not the store, so it shows what was really saved. An absent value
    // gives an empty map, so a test for absence has to use `contains`.
    QVariantMap stored() const { return defaults->dictionary(eventsKey).value_or(QVariantMap {}); }
};

QVariantList doubles(const QList<double>& values)
{
    // Each number gets its own QVariant, the nested form in which the saved lists are compared. A
    // QList<double> wrapped in a single QVariant would be a different type.
    QVariantList list;
    for (const double v : values) {
        list.append(v);
    }
    return list;
}

// Returns a reference into the snapshot, so pass a named snapshot that lives on, not a temporary.
const UsageStatsStore::Snapshot::Row& row(const UsageStatsStore::Snapshot& snapshot, Event event)
{
    for (const auto& r : snapshot.rows) {
        if (r.event == event) {
            return r;
        }
    }
    // Static, so the reference stays valid after the return. ADD_FAILURE marks the test as failed
    // but does not stop it, so there must still be a row to hand back.
    static const UsageStatsStore::Snapshot::Row missing {};
    ADD_FAILURE() << "no row for " << rawValue(event).toStdString();
    return missing;
}

} // namespace

TEST(UsageStatsStore, EventAndWindowTexts)
{
    // The raw texts are also the keys of the saved dictionary, so changing one would cut an event
    // off from the uses saved under it.
    const struct {
        Event event;
        const char* raw;
        const char* shortLabel;
        const char* promptDescription;
    } events[] = {
        { Event::dictation, "dictation", "Dictation", "Voice-to-text dictation" },
        { Event::meetingRecord, "meetingRecord", "Meetings", "Native meeting recording" },
        { Event::granolaImport, "granolaImport", "Granola", "Granola transcript import" },
        { Event::peoplePage, "peoplePage", "People", "People-index pages generated" },
        { Event::qaQuestion, "qaQuestion", "Q&A", "Cross-meeting Q&A questions" },
    };
    const auto eventCases = allCases<Event>();
    // The loop indexes both arrays together, so a difference in length must stop the test here. It
    // also means that a new event fails the test until it gets an entry.
    ASSERT_EQ(eventCases.size(), std::size(events));
    for (std::size_t i = 0; i < eventCases.size(); ++i) {
        const auto& e = events[i];
        EXPECT_EQ(eventCases[i], e.event) << "declaration order";
        EXPECT_EQ(rawValue(e.event), QLatin1String(e.raw));
        EXPECT_EQ(fromRawValue<Event>(QString::fromLatin1(e.raw)), e.event);
        EXPECT_EQ(UsageStatsStore::shortLabel(e.event), QLatin1String(e.shortLabel));
        EXPECT_EQ(UsageStatsStore::promptDescription(e.event), QLatin1String(e.promptDescription));
    }

    const struct {
        Window window;
        const char* raw;
        const char* title;
        // Empty for the lifetime window, which has no start, so callers must check it before using
        // the number.
        std::optional<int> days;
    } windows[] = {
        { Window::sevenDays, "sevenDays", "7 days", 7 },
        { Window::thirtyDays, "thirtyDays", "30 days", 30 },
        { Window::lifetime, "lifetime", "Lifetime", std::nullopt },
    };
    const auto windowCases = allCases<Window>();
    ASSERT_EQ(windowCases.size(), std::size(windows));
    for (std::size_t i = 0; i < windowCases.size(); ++i) {
        const auto& w = windows[i];
        EXPECT_EQ(windowCases[i], w.window);
        EXPECT_EQ(rawValue(w.window), QLatin1String(w.raw));
        EXPECT_EQ(UsageStatsStore::title(w.window), QLatin1String(w.title));
        EXPECT_EQ(UsageStatsStore::trailingDays(w.window), w.days);
    }
}

TEST(UsageStatsStore, CountBelowOneChangesNothing)
{
    // Zero is the nearest value below the limit. The smallest qint64 has no positive counterpart,
    // so code that negated it would overflow.
    for (const qint64 count : { qint64(0), qint64(-2), std::numeric_limits<qint64>::min() }) {
        SCOPED_TRACE(count);
        Fixture fixture;
        auto store = fixture.makeStore();
        int notifications = 0;
        QObject::connect(store.get(), &UsageStatsStore::versionChanged, [&] { ++notifications; });

        store->record(Event::dictation, count, now);

        EXPECT_EQ(store->version(), 0);
        EXPECT_EQ(notifications, 0);
        EXPECT_TRUE(store->events().isEmpty());
        // The key is still absent, so nothing was written, not even an empty dictionary.
        EXPECT_FALSE(fixture.defaults->contains(eventsKey));
    }
}

TEST(UsageStatsStore, CountOfThreeAddsThreeUsesAndOneVersion)
{
    Fixture fixture;
    auto store = fixture.makeStore();
    int notifications = 0;
    QObject::connect(store.get(), &UsageStatsStore::versionChanged, [&] { ++notifications; });
    // Held as a separate value, so the later record call cannot change it and the difference below
    // counts just the new uses.
    const auto before = store->snapshot(Window::sevenDays, now);

    store->record(Event::granolaImport, 3, now);

    EXPECT_EQ(
        store->events().value(QStringLiteral("granolaImport")), (QList<double> { nowSeconds, nowSeconds, nowSeconds }));
    const auto after = store->snapshot(Window::sevenDays, now);
    EXPECT_EQ(row(after, Event::granolaImport).windowed - row(before, Event::granolaImport).windowed, 3);
    EXPECT_EQ(after.totalWindowed, 3);
    // One step and one signal for each call, not for each use: three uses raise the version by 1,
    // and the next call takes it to 2.
    EXPECT_EQ(store->version(), 1);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(fixture.stored(), (QVariantMap { { "granolaImport", doubles({ nowSeconds, nowSeconds, nowSeconds }) } }));

    store->record(Event::dictation, 1, now);
    EXPECT_EQ(store->version(), 2);
}

TEST(UsageStatsStore, TrimDropsUsesOlderThanNinetyDaysBeforeTheClock)
{
    // The cut-off is the clock less 90 days: a use exactly there is kept, and one a second earlier
    // is dropped. The last case records a date that is not old in itself, but the clock stands 100
    // days later, so the use goes. Age is thus measured from the clock, not from the date passed
    // to `record`.
    const struct {
        const char* name;
        double atSeconds;
        double clockAhead;
        bool kept;
    } cases[] = {
        { "91 days old", nowSeconds - 91 * day, 0, false },
        { "exactly 90 days old", nowSeconds - 90 * day, 0, true },
        { "90 days and a second old", nowSeconds - 90 * day - 1, 0, false },
        { "recent date, clock 100 days on", nowSeconds, 100 * day, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.clockTime = ReferenceDate::fromSecondsSince1970(nowSeconds + c.clockAhead);
        auto store = fixture.makeStore();

        store->record(Event::dictation, 1, ReferenceDate::fromSecondsSince1970(c.atSeconds));

        const QList<double> expected = c.kept ? QList<double> { c.atSeconds } : QList<double> {};
        // This alone cannot tell an empty list from a missing key. The saved map checked next can,
        // since it must hold `dictation` with an empty list.
        EXPECT_EQ(store->events().value(QStringLiteral("dictation")), expected);
        EXPECT_EQ(fixture.stored(), (QVariantMap { { "dictation", doubles(expected) } })) << "saved even when emptied";
        EXPECT_EQ(store->version(), 1);
    }
}

TEST(UsageStatsStore, DefaultClockIsTheCurrentTime)
{
    const auto defaults = std::make_shared<UserDefaults>();
    UsageStatsStore store(defaults);
    // The dates used below lie a day on either side of the 90-day limit. That leaves ample room
    // for the moments that pass between this reading and the store's own.
    const QDateTime current = QDateTime::currentDateTimeUtc();

    store.record(Event::qaQuestion, 1, current.addDays(-91));
    EXPECT_EQ(store.snapshot(Window::lifetime, current).totalLifetime, 0);
    store.record(Event::qaQuestion, 1, current.addDays(-89));
    EXPECT_EQ(store.snapshot(Window::lifetime, current).totalLifetime, 1);
}

TEST(UsageStatsStore, KeepsTheLast5000InListOrder)
{
    QList<double> seeded;
    // The values are a second apart and end a second before `now`. They span about 83 minutes, so
    // the age limit removes none of them and only the limit on length is at work.
    for (int i = 0; i < 5001; ++i) {
        seeded.append(nowSeconds - 5001 + i);
    }
    Fixture fixture(QVariantMap { { "peoplePage", doubles(seeded) } });
    auto store = fixture.makeStore();
    ASSERT_EQ(store->snapshot(Window::lifetime, now).totalLifetime, 5001) << "loading trims nothing";

    store->record(Event::peoplePage, 1, now);

    // 5,001 seeded uses and one new one make 5,002. Keeping the last 5,000 drops the first two,
    // which leaves 4,999 seeded values followed by the new one.
    const QList<double> expected = seeded.mid(2) << nowSeconds;
    EXPECT_EQ(store->events().value(QStringLiteral("peoplePage")), expected);
    EXPECT_EQ(fixture.stored().value(QStringLiteral("peoplePage")), QVariant(doubles(expected)));

    // One call can exceed the limit by itself: the 7,000 new uses push out the earlier ones and
    // are then cut to 5,000.
    store->record(Event::peoplePage, 7000, now);
    EXPECT_EQ(store->events().value(QStringLiteral("peoplePage")), QList<double>(5000, nowSeconds));
}

TEST(UsageStatsStore, TrailingWindowIncludesItsStartAndAnythingLater)
{
    // Lifetime is left out because the start is worked out from the day count, which that window
    // lacks.
    for (const Window window : { Window::sevenDays, Window::thirtyDays }) {
        SCOPED_TRACE(rawValue(window).toStdString());
        const double start = nowSeconds - *UsageStatsStore::trailingDays(window) * day;
        // For seven days the start is 604,800 seconds before `now`. The use a second earlier falls
        // outside; the start itself, `now` and an hour after `now` count, as the window has no
        // upper end. That gives 3 of 4 for the first event and 0 of 1 for the second.
        Fixture fixture(QVariantMap {
            { "meetingRecord", doubles({ start - 1, start, nowSeconds, nowSeconds + 3600 }) },
            { "qaQuestion", doubles({ start - 1 }) },
        });
        auto store = fixture.makeStore();

        const auto snapshot = store->snapshot(window, now);

        EXPECT_EQ(snapshot.window, window);
        EXPECT_EQ(row(snapshot, Event::meetingRecord).lifetime, 4);
        EXPECT_EQ(row(snapshot, Event::meetingRecord).windowed, 3);
        EXPECT_EQ(row(snapshot, Event::qaQuestion).lifetime, 1);
        EXPECT_EQ(row(snapshot, Event::qaQuestion).windowed, 0);
        EXPECT_EQ(snapshot.totalWindowed, 3);
        EXPECT_EQ(snapshot.totalLifetime, 5);
    }
}

TEST(UsageStatsStore, LifetimeWindowCountsEveryHeldUse)
{
    // The use from 400 days ago is far past the age limit but still counts, since nothing has been
    // recorded to trim it. With the use a day ahead included, the total is 2 + 1 + 3 = 6.
    Fixture fixture(QVariantMap {
        { "dictation", doubles({ nowSeconds - 400 * day, nowSeconds }) },
        { "granolaImport", doubles({ nowSeconds - 40 * day }) },
        { "qaQuestion", doubles({ nowSeconds + day, nowSeconds, nowSeconds }) },
    });
    auto store = fixture.makeStore();

    const auto snapshot = store->snapshot(Window::lifetime, now);

    for (const auto& r : snapshot.rows) {
        EXPECT_EQ(r.windowed, r.lifetime) << rawValue(r.event).toStdString();
    }
    EXPECT_EQ(row(snapshot, Event::dictation).lifetime, 2);
    EXPECT_EQ(snapshot.totalLifetime, 6);
    EXPECT_EQ(snapshot.totalWindowed, 6);
}

TEST(UsageStatsStore, EmptyStoreGivesFiveZeroRowsInEventOrder)
{
    Fixture fixture;
    auto store = fixture.makeStore();

    for (const Window window : allCases<Window>()) {
        // The totals keep their defaults. Comparing whole snapshots also checks the order of the
        // rows, and that an event without uses still gets one.
        UsageStatsStore::Snapshot expected;
        expected.window = window;
        for (const Event event : allCases<Event>()) {
            expected.rows.append({ event, 0, 0 });
        }
        EXPECT_EQ(store->snapshot(window, now), expected);
    }
}

TEST(UsageStatsStore, UnreadableStoredValueStartsEmptyAndIsReplacedWhole)
{
    // Reading is all or nothing. Three of these cases pair a well-formed `dictation` list with a
    // bad `qaQuestion` value, and the good list is expected to be dropped as well.
    const struct {
        const char* name;
        QVariant stored;
    } cases[] = {
        { "not a dictionary", QVariant(QStringLiteral("dictation")) },
        { "an array at the top", QVariant(doubles({ nowSeconds })) },
        { "one value a string",
            QVariant(QVariantMap { { "dictation", doubles({ nowSeconds }) }, { "qaQuestion", "3" } }) },
        { "one value a number",
            QVariant(QVariantMap { { "dictation", doubles({ nowSeconds }) }, { "qaQuestion", 3.0 } }) },
        { "an array holding a string",
            QVariant(QVariantMap {
                { "dictation", doubles({ nowSeconds }) }, { "qaQuestion", QVariantList { nowSeconds, "x" } } }) },
        { "an array holding a dictionary",
            QVariant(QVariantMap { { "dictation", QVariantList { QVariantMap { { "t", nowSeconds } } } } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture(c.stored);
        // Taken before the store is built, to show that loading neither clears nor rewrites a
        // value it cannot use.
        const auto original = fixture.defaults->object(eventsKey);
        auto store = fixture.makeStore();

        EXPECT_TRUE(store->events().isEmpty());
        EXPECT_EQ(store->snapshot(Window::lifetime, now).totalLifetime, 0);
        EXPECT_EQ(fixture.defaults->object(eventsKey), original) << "left alone until the next save";

        // Saving writes the whole dictionary, so nothing of the old value is left beside the new
        // event.
        store->record(Event::granolaImport, 1, now);
        EXPECT_EQ(fixture.stored(), (QVariantMap { { "granolaImport", doubles({ nowSeconds }) } }));
    }
}

TEST(UsageStatsStore, IntegerTimestampsAreReadAsNumbers)
{
    // The cast cuts 1741608000.25 to 1741608000. A whole number may come back from storage as an
    // integer, and it must load as a double instead of making the entire value unreadable.
    Fixture fixture(QVariantMap { { "dictation", QVariantList { qint64(nowSeconds), nowSeconds } } });
    auto store = fixture.makeStore();

    EXPECT_EQ(
        store->events().value(QStringLiteral("dictation")), (QList<double> { double(qint64(nowSeconds)), nowSeconds }));
}

TEST(UsageStatsStore, UnknownKeysAreKeptAndSavedBack)
{
    // Read as timestamps, the two `legacyCounter` values lie seconds after the start of 1970, far
    // past the age limit. They must still come back unchanged when another event is recorded.
    Fixture fixture(QVariantMap {
        { "legacyCounter", doubles({ 1.5, 2.0 }) },
        { "dictation", doubles({ nowSeconds }) },
    });
    auto store = fixture.makeStore();

    store->record(Event::qaQuestion, 1, now);

    EXPECT_EQ(fixture.stored(),
        (QVariantMap {
            { "legacyCounter", doubles({ 1.5, 2.0 }) },
            { "dictation", doubles({ nowSeconds }) },
            { "qaQuestion", doubles({ nowSeconds }) },
        }));
    EXPECT_EQ(store->snapshot(Window::lifetime, now).totalLifetime, 2) << "unknown keys are not counted";
}

TEST(UsageStatsStore, RecordTrimsOnlyItsOwnEvent)
{
    // Both events start with the same use, 30 days past the limit, so any difference afterwards
    // comes from which of them was recorded.
    const double old = nowSeconds - 120 * day;
    Fixture fixture(QVariantMap {
        { "dictation", doubles({ old }) },
        { "qaQuestion", doubles({ old }) },
    });
    auto store = fixture.makeStore();

    store->record(Event::qaQuestion, 1, now);

    const auto snapshot = store->snapshot(Window::lifetime, now);
    EXPECT_EQ(row(snapshot, Event::dictation).lifetime, 1);
    EXPECT_EQ(store->events().value(QStringLiteral("qaQuestion")), QList<double> { nowSeconds });
    EXPECT_EQ(fixture.stored().value(QStringLiteral("dictation")), QVariant(doubles({ old })));
}

TEST(UsageStatsStore, UsesSurviveARestartAsDoubles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    // Without a fraction, this time could be written to the file as an integer and come back as
    // one.
    const QDateTime wholeSecond(QDate(2025, 3, 9), QTime(8, 0), Qt::UTC);
    UsageStatsStore::Snapshot before;
    {
        // The block ends the life of this store and its defaults before the file is opened again,
        // so the checks after it see only what reached the disk.
        auto defaults = std::make_shared<UserDefaults>(path);
        UsageStatsStore store(defaults, [] { return now; });
        store.record(Event::dictation, 1, wholeSecond);
        store.record(Event::dictation, 1, now);
        store.record(Event::meetingRecord, 2, now);
        before = store.snapshot(Window::sevenDays, now);
    }

    const auto reopened = std::make_shared<UserDefaults>(path);
    const auto stored = reopened->dictionary(eventsKey);
    ASSERT_TRUE(stored.has_value());
    // QMap gives its keys in sorted order, whatever the order of recording. Events without a
    // recorded use have no key.
    EXPECT_EQ(stored->keys(), (QStringList { "dictation", "meetingRecord" }));
    const QVariantList dictation = stored->value(QStringLiteral("dictation")).toList();
    ASSERT_EQ(dictation.size(), 2);
    for (const QVariant& value : dictation) {
        EXPECT_EQ(value.metaType().id(), QMetaType::Double) << "a whole second must stay a double";
    }
    EXPECT_EQ(dictation.at(0).toDouble(), ReferenceDate::secondsSince1970(wholeSecond));
    // Exact equality is intended: the .25 shows that the fraction survives being written and read
    // back.
    EXPECT_EQ(dictation.at(1).toDouble(), nowSeconds);

    UsageStatsStore restarted(reopened, [] { return now; });
    EXPECT_EQ(restarted.snapshot(Window::sevenDays, now), before);
    // The version counts changes within one instance and is not saved, so loading existing uses
    // leaves it at 0.
    EXPECT_EQ(restarted.version(), 0);
}
