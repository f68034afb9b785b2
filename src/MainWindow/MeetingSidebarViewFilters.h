#pragma once
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"
#include "Indexing/WikiKindProposal.h"
#include "Meeting/MeetingHistory.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// What the main window's sidebar shows of the lists the window state holds, after the search:
// the meeting and note groups, the exported tables grouped by base, the 2vo Vorez folders and
// their counts, and the texts of the base rows and of the suggestion row.
//
// The search: an empty text filters nothing; any other text, lower-cased and not trimmed, is the
// query, and a name matches when its lower-cased form holds the query as a plain substring (no
// folding of accents, no word boundaries, no wildcards). Meetings match by name only, tables by
// name or by their base's group key, pages by title, and a folder whose title matches keeps all
// its pages when none of them matches on its own. Pure functions; any thread.
struct MeetingSidebarViewFilters {
    using Group = MeetingHistory::Group;

    // The lower-cased search text; none for an empty one.
    static std::optional<QString> query(const QString& searchText);
    // `query` must be lower-cased already.
    static bool matches(const QString& candidate, const QString& query);

    // What the searches of the notes keep between keystrokes: the notes' lower-cased names, made
    // once per list of groups (while the list is the same, shared one), and which notes the last
    // query matched, so that a query that holds it tests only those (a name that holds the longer
    // query holds the shorter).
    struct NoteSearchMemo {
        QList<Group> groups;
        // The lower-cased names of every entry of `groups` in order in one text, each followed by
        // U+0000 (a table's empty), entry i's beginning at lowerStarts[i]: one block of memory
        // instead of a string per note.
        QString lowerNames;
        std::vector<qsizetype> lowerStarts; // per entry, then the text's end
        QString query; // lower-cased; empty: nothing kept
        std::vector<bool> matched; // per entry: matched `query`

        QStringView lowerName(size_t entry) const
        {
            return QStringView(lowerNames).mid(lowerStarts[entry], lowerStarts[entry + 1] - lowerStarts[entry] - 1);
        }
    };

    // A memo of `historyGroups` with their lower-cased names made and nothing matched yet: made
    // ahead of the first keystroke (off the main thread), which then only searches.
    static NoteSearchMemo noteSearchMemo(const QList<Group>& historyGroups);

    // The groups of notes (tables left out), in order, each with its matching notes; groups left
    // without a note are dropped. With a memo the answer is the same, found faster.
    static QList<Group> meetingGroups(const QList<Group>& historyGroups, const QString& searchText);
    static QList<Group> meetingGroups(
        const QList<Group>& historyGroups, const QString& searchText, NoteSearchMemo& memo);
    // The same notes as positions, nothing copied: per group that keeps a note, the group's index
    // in `historyGroups` and its kept entries' indexes, in order.
    struct GroupSelection {
        qsizetype group = 0;
        std::vector<qsizetype> entries;
    };
    static std::vector<GroupSelection> meetingSelection(
        const QList<Group>& historyGroups, const QString& searchText, NoteSearchMemo* memo);
    // The groups of tables, in order, each with the tables that match by name or whose group key
    // matches; groups left without a table are dropped.
    static QList<Group> airtableGroups(const QList<Group>& historyGroups, const QString& searchText);
    // Without a query all folders, the empty ones too; with one, each folder with its matching
    // pages, else with all its pages when its title matches, else left out.
    static QList<GeneratedWikiSidebarFolder> filteredWikiFolders(
        const QList<GeneratedWikiSidebarFolder>& folders, const QString& searchText);
    static qsizetype wikiPageCount(const QList<GeneratedWikiSidebarFolder>& filteredFolders);
    static qsizetype airtableItemCount(const QList<Group>& filteredAirtableGroups);

    // A base's group key with every "Airtable: " taken out.
    static QString airtableBaseTitle(const QString& groupKey);
    // "Suggested 2vo Vorez: <name>" for one proposal, else "<n> suggested 2vo Vorezs".
    static QString suggestionText(const QList<WikiKindProposal>& proposals);
};
