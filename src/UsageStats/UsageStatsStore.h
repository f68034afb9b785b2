#pragma once
#include "Support/RawValue.h"
#include "Support/UserDefaults.h"

#include <QBindable>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProperty>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

// Counts, on this machine only, how often five features are used: one timestamp per use, kept
// in the user defaults, and answers how many fell in the last 7 days, 30 days or overall.
//
// Main thread only.
class UsageStatsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int version READ version NOTIFY versionChanged BINDABLE bindableVersion)

public:
    // The counted features. The raw values are the keys of the stored map.
    enum class Event {
        dictation,
        meetingRecord,
        granolaImport,
        peoplePage,
        qaQuestion,
    };

    enum class Window {
        sevenDays,
        thirtyDays,
        lifetime,
    };

    struct Snapshot {
        struct Row {
            Event event = Event::dictation;
            qint64 lifetime = 0;
            qint64 windowed = 0;

            friend bool operator==(const Row&, const Row&) = default;
        };

        QList<Row> rows; // one per event, in Event order
        Window window = Window::lifetime;
        qint64 totalWindowed = 0;
        qint64 totalLifetime = 0;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // The user-defaults key of the stored timestamps.
    static inline const QString eventsKey = QStringLiteral("usageStats.events.v1");
    // Timestamps older than this, counted back from the moment of recording, are dropped.
    static constexpr double retentionSeconds = 7'776'000.0; // 90 days
    // The most timestamps kept per event once it has been recorded.
    static constexpr qsizetype maxTimestampsPerEvent = 5000;

    // The name of an event in the usage report's chart and rows.
    static QString shortLabel(Event event);
    // The name of an event in the text that the report gives the local model.
    static QString promptDescription(Event event);
    static QString title(Window window);
    // Nothing for the lifetime window.
    static std::optional<int> trailingDays(Window window);

    // `clock` gives the current time for trimming (the current UTC time when not given).
    explicit UsageStatsStore(
        std::shared_ptr<UserDefaults> defaults, std::function<QDateTime()> clock = {}, QObject* parent = nullptr);

    // Adds `count` uses of `event` at `at`, trims that event's list, saves, and raises version()
    // once. A count below 1 does nothing.
    void record(Event event, qint64 count, const QDateTime& at);

    Snapshot snapshot(Window window, const QDateTime& asOf) const;

    // The key of the run-once flag of the backfill.
    static inline const QString backfillFlagKey = QStringLiteral("usageStats.backfill.v2");
    // The first time (the flag unset), rebuilds `meetingRecord`, `granolaImport` and `peoplePage`
    // from the archive folder: one use per ".md" note of a "yyyy-MM-dd" folder (noon of that
    // local day; Granola imports, marked in their frontmatter, apart) and one per people dossier
    // of ".indexes/people" (its creation date, else its modification date). Replaces those three
    // lists sorted and untrimmed, sets the flag, saves, raises version() once. A missing folder
    // counts as an empty archive; one that exists but cannot be listed changes nothing and leaves
    // the flag for a later start. Main thread; it reads the disk on it.
    void backfillFromDisk(const QString& meetingsSaveDir);
    // The same, with the archive read on a worker thread (a large archive takes longer than the
    // main thread may be held); the store changes later on the main thread. `done` (if any) runs
    // then, or at once when the flag is already set. Main thread.
    void backfillFromDiskInBackground(const QString& meetingsSaveDir, std::function<void()> done = {});

    // What the backfill reads from the archive folder: the local-noon timestamps of native and
    // Granola-imported notes, and the file dates of people dossiers, in listing order.
    struct ArchiveScan {
        QList<double> native;
        QList<double> granola;
        QList<double> people;
    };
    // Any thread. Nothing when the folder exists but cannot be listed.
    static std::optional<ArchiveScan> scanArchive(const QString& meetingsSaveDir);

    // Rises by one after every saved change; starts at 0 in every run.
    int version() const { return version_.value(); }
    QBindable<int> bindableVersion() { return &version_; }

    // Event raw value (or any other key found in the defaults) -> seconds since 1970, in the
    // order appended.
    const QMap<QString, QList<double>>& events() const { return events_; }

Q_SIGNALS:
    void versionChanged();

private:
    void applyBackfill(const std::optional<ArchiveScan>& scan);
    // Nothing when the root exists but cannot be listed.
    static std::optional<ArchiveScan> scanMeetings(const QString& saveDir);
    static QList<double> scanPeople(const QString& saveDir);
    static bool isDatedFolder(const QString& name);
    static std::optional<QDate> parseDatedFolder(const QString& name);
    static bool fileMentionsGranolaImport(const QString& path);
    static double fileTimestamp(const QFileInfo& file);
    void merge(const QList<double>& timestamps, Event event);

    qint64 lifetimeCount(Event event) const;
    qint64 recentCount(Event event, int days, const QDateTime& asOf) const;
    void trim(QList<double>& timestamps) const;
    void save() const;
    static QMap<QString, QList<double>> load(const UserDefaults& defaults);

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(UsageStatsStore, int, version_, 0, &UsageStatsStore::versionChanged)
    std::shared_ptr<UserDefaults> defaults_;
    std::function<QDateTime()> clock_;
    QMap<QString, QList<double>> events_;
};

template <> struct RawValues<UsageStatsStore::Event> {
    static constexpr std::array table {
        std::pair { UsageStatsStore::Event::dictation, std::u16string_view { u"dictation" } },
        std::pair { UsageStatsStore::Event::meetingRecord, std::u16string_view { u"meetingRecord" } },
        std::pair { UsageStatsStore::Event::granolaImport, std::u16string_view { u"granolaImport" } },
        std::pair { UsageStatsStore::Event::peoplePage, std::u16string_view { u"peoplePage" } },
        std::pair { UsageStatsStore::Event::qaQuestion, std::u16string_view { u"qaQuestion" } },
    };
};

template <> struct RawValues<UsageStatsStore::Window> {
    static constexpr std::array table {
        std::pair { UsageStatsStore::Window::sevenDays, std::u16string_view { u"sevenDays" } },
        std::pair { UsageStatsStore::Window::thirtyDays, std::u16string_view { u"thirtyDays" } },
        std::pair { UsageStatsStore::Window::lifetime, std::u16string_view { u"lifetime" } },
    };
};
