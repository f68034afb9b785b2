#pragma once
#include "App/GeneratedWikiSidebarItem.h"
#include "App/IndexHistoryItem.h"
#include "Indexing/IndexKind.h"
#include "Meeting/MeetingHistoryEntry.h"

#include <QString>

#include <optional>
#include <variant>

// One item of the main window's quick search: a generated page, a dossier of any index kind, a
// meeting or a quick note, with its texts lower-cased once for matching and the payload that
// opens or attaches it. Its id is the one an attachment of the same item gets ("wiki-" + page
// path, "person-" + kind + "-" + slug, "file-" + note path). A value; any thread.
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

        static Kind wiki(GeneratedWikiSidebarItem item, QString folderTitle) { return Kind(Wiki{std::move(item), std::move(folderTitle)}); }
        static Kind person(IndexKind kind, IndexHistoryItem item) { return Kind(Person{std::move(kind), std::move(item)}); }
        static Kind meeting(MeetingHistoryEntry entry, QString dateFolder) { return Kind(Meeting{std::move(entry), std::move(dateFolder)}); }
        static Kind note(MeetingHistoryEntry entry, QString dateFolder) { return Kind(Note{std::move(entry), std::move(dateFolder)}); }

        const Value& value() const { return value_; }
        template <class Case>
        const Case* as() const
        {
            return std::get_if<Case>(&value_);
        }

    private:
        explicit Kind(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    // Sets the lower-cased title and the id from the payload.
    CommandKHaystackEntry(QString title, std::optional<QString> subtitle, QString contentLower, QString dateFolderLower, Kind kind);

    // The id of an item of that payload.
    static QString idFor(const Kind& kind);

    QString title;
    QString titleLower;
    std::optional<QString> subtitle;
    QString contentLower;
    QString dateFolderLower;
    QString id;
    Kind kind;
};
