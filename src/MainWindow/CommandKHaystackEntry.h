#pragma once
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"
#include "App/MainWindow/GeneratedWikiSidebarItem.h"
#include "App/MainWindow/IndexHistoryItem.h"
#include "Indexing/IndexKind.h"
#include "Meeting/MeetingHistory.h"
#include "Meeting/MeetingHistoryEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <variant>

class MeetingWindowState;

// One item of the main window's quick search: a generated page, a dossier of any index kind, a
// meeting or a quick note, with its texts lower-cased (Unicode default mapping, then NFC) once for
// matching (the title's in one text that the entries of a haystack share), its title's rank in
// the locale's order among its haystack's titles, and the payload that opens or attaches it.
// Its id is the one an attachment of the same item gets ("wiki-" + page path, "person-" + kind +
// "-" + slug, "file-" + note path). A value; any thread.
struct CommandKHaystackEntry {
    class Kind {
    public:
        struct Wiki {
            GeneratedWikiSidebarItem item;
            QString folderTitle;
        };
        struct Person {
            IndexKind kind;
            IndexHistoryItem item;
        };
        struct Meeting {
            MeetingHistoryEntry entry;
            QString dateFolder;
        };
        struct Note {
            MeetingHistoryEntry entry;
            QString dateFolder;
        };
        using Value = std::variant<Wiki, Person, Meeting, Note>;

        static Kind wiki(GeneratedWikiSidebarItem item, QString folderTitle)
        {
            return Kind(Wiki { std::move(item), std::move(folderTitle) });
        }
        static Kind person(IndexKind kind, IndexHistoryItem item)
        {
            return Kind(Person { std::move(kind), std::move(item) });
        }
        static Kind meeting(MeetingHistoryEntry entry, QString dateFolder)
        {
            return Kind(Meeting { std::move(entry), std::move(dateFolder) });
        }
        static Kind note(MeetingHistoryEntry entry, QString dateFolder)
        {
            return Kind(Note { std::move(entry), std::move(dateFolder) });
        }

        const Value& value() const { return value_; }
        template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

    private:
        explicit Kind(Value value)
            : value_(std::move(value))
        {
        }
        Value value_;
    };

    // What a snapshot reads of the window state: its sidebar lists as they stand, the index kinds
    // in raw-value order with their display names. Taken on the main thread; a value.
    struct Sources {
        struct IndexKindItems {
            IndexKind kind;
            QString displayName;
            QList<IndexHistoryItem> items;
        };
        QList<GeneratedWikiSidebarFolder> generatedWikiFolders;
        QList<IndexKindItems> indexKinds;
        QList<MeetingHistory::Group> historyGroups;
    };
    enum class PageReading {
        // every page file read whole: its body and source meeting are searchable
        whole,
        // no file read: a page is found by its title and type only
        skipped,
    };

    // Sets the lower-cased title (in a text of its own until `prepare`); the rank is 0 until
    // `prepare`. The other lower-cased texts are taken as given (the content kept in UTF-8).
    CommandKHaystackEntry(
        QString title, std::optional<QString> subtitle, QString contentLower, QString dateFolderLower, Kind kind);

    // The id of an item of that payload.
    static QString idFor(const Kind& kind);
    // This entry's id, made from its payload when asked for: a haystack holds every note of the
    // archive, and only the rows shown and the item chosen need theirs.
    QString id() const { return idFor(kind); }
    // Whether `id()` is `candidate`, without making it.
    bool hasID(QStringView candidate) const;
    // The search form of a text: Unicode default lower-casing, then canonical composition (NFC),
    // so that canonically equivalent texts match each other.
    static QString searchForm(const QString& text);

    // Makes `entries` one haystack: sets every entry's `titleRank` (its title's place in the
    // locale's case-insensitive order among the titles of `entries`, equal titles by that order
    // sharing one), and lays their lower-cased titles in one text, in order, each followed by
    // U+0000 (`sharedTitles`). Any thread.
    static void prepare(QList<CommandKHaystackEntry>& entries);
    // `entries` prepared.
    static QList<CommandKHaystackEntry> prepared(QList<CommandKHaystackEntry> entries);
    // The one text of every lower-cased title of `entries`, in their order, each followed by
    // U+0000, when they were prepared together and are still in that order; null otherwise.
    static std::shared_ptr<const QString> sharedTitles(const QList<CommandKHaystackEntry>& entries);

    // Every entry of the window state, in order, prepared: the generated pages folder
    // by folder (each page file read whole), the index entries kind by kind, then the archive's
    // notes group by group.
    // Main thread (it reads the state); reads files, so its time grows with the pages.
    static QList<CommandKHaystackEntry> snapshot(const MeetingWindowState& state);
    static Sources sources(const MeetingWindowState& state);
    // The same from lists already taken; any thread. An unreadable page keeps its title and type.
    static QList<CommandKHaystackEntry> snapshot(const Sources& sources, PageReading reading = PageReading::whole);
    // `snapshot(sources)` from `skipped`, the snapshot of the same sources without page reads:
    // only the page files are read, and the other entries are `skipped`'s own (their texts
    // shared, not made again), so that a haystack of many notes is not held twice while the pages
    // are read. Any thread.
    static QList<CommandKHaystackEntry> withPagesRead(
        const QList<CommandKHaystackEntry>& skipped, const Sources& sources);

    QString title;
    // The search form of `title`, valid as long as this entry (or a copy of it) is.
    QStringView titleLower() const { return titleLower_; }
    std::optional<QString> subtitle;
    // In UTF-8: a page's whole body is held as long as the sheet is open, and a substring of
    // valid UTF-8 is found at the same characters as in UTF-16, with half the bytes for most text.
    QByteArray contentLowerUtf8;
    QString dateFolderLower;
    Kind kind;
    // The title's place in the locale's case-insensitive order among its haystack's titles (one
    // number instead of a collation key held per entry: a haystack holds every note).
    int titleRank = 0;

private:
    // the entries of a snapshot, their titles' search forms made by `prepare`
    struct FormLater { };
    CommandKHaystackEntry(FormLater, QString title, std::optional<QString> subtitle, QString contentLower,
        QString dateFolderLower, Kind kind);
    static void appendPages(QList<CommandKHaystackEntry>& entries, const Sources& sources, PageReading reading);

    // the text that holds `titleLower_`: this entry's own, or its haystack's
    std::shared_ptr<const QString> titleText_;
    QStringView titleLower_;
};
