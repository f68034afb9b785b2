#pragma once
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"
#include "App/MainWindow/IndexHistoryItem.h"
#include "Indexing/IndexKind.h"
#include "Indexing/WikiKindProposal.h"
#include "MainWindow/MeetingSidebarViewFilters.h"
#include "Meeting/MeetingHistory.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// One line of the main window's sidebar list, with everything its painter and its click need.
struct MeetingSidebarRow {
    enum class Kind {
        indexKind, // a kind with dossiers: opens its list
        suggestion, // the suggested kinds: opens the new-kind sheet
        topLevel, // "2vo Vorez" or "Airtable", with a folder button
        wikiFolder, // a 2vo Vorez folder: toggles
        wikiPage, // a 2vo Vorez page: opens it
        airtableBase, // an exported base: toggles
        airtableTable, // one exported table: opens it
        noAirtableImports, // the empty Airtable section's line
        noMatches, // the search found nothing
        meetingsHeading, // "Meetings"
        dateHeading, // a date folder's name
        meeting, // a note: opens it
    };

    Kind kind = Kind::meeting;
    // What the row stands for: the top-level id ("wiki", "airtable"), a folder's slug, a base's
    // group key, a kind's raw value, a file, a heading's text.
    QString key;
    QString title;
    QString icon;
    std::optional<qsizetype> count;
    // The chevron: none for rows without one, else whether the row's key is in its expansion set.
    std::optional<bool> expanded;
    // An index kind or page shown by an index tab, a note shown by a meeting tab.
    bool isOpen = false;
    bool isGranola = false;
    // The page's, table's or note's file; empty for the other rows.
    QString fileURL;

    bool isClickable() const
    {
        return kind != Kind::noAirtableImports && kind != Kind::noMatches && kind != Kind::meetingsHeading
            && kind != Kind::dateHeading;
    }

    friend bool operator==(const MeetingSidebarRow&, const MeetingSidebarRow&) = default;
};

// The sidebar's own view state: the search text and the three expansion sets (top-level ids,
// 2vo Vorez folder slugs, base group keys). A new sidebar starts with all of them empty.
struct MeetingSidebarViewState {
    QString searchText;
    QSet<QString> expandedLibraryFolders;
    QSet<QString> expandedWikiFolders;
    QSet<QString> expandedAirtableFolders;

    // Adds the key when absent, removes it when present.
    static void toggle(QSet<QString>& set, const QString& key);
};

// The sidebar's rows as the list holds them: a note's row is kept as its place in the archive
// listing (shared, not copied) and made when it is asked for (drawn, clicked), so that a keystroke
// that lists every note of a large archive costs a few bytes per note; the other rows are kept
// whole. `at(i)` is the row `MeetingSidebarRows::build` gives at `i`. A value; any thread.
class MeetingSidebarRowList {
public:
    // Rows kept whole, as given.
    static MeetingSidebarRowList of(QList<MeetingSidebarRow> rows);

    qsizetype size() const { return qsizetype(places_.size()); }
    bool isEmpty() const { return places_.empty(); }
    MeetingSidebarRow at(qsizetype index) const;
    MeetingSidebarRow::Kind kindAt(qsizetype index) const;
    // Whether both rows have the same kind and key (the list model's test for a row in place).
    bool samePlace(qsizetype index, const MeetingSidebarRowList& other) const;
    // Whether both rows are equal, made only when they cannot be told apart by their places.
    bool sameRow(qsizetype index, const MeetingSidebarRowList& other) const;
    QList<MeetingSidebarRow> toList() const;

private:
    friend struct MeetingSidebarRows;
    // A note's group and entry in `groups_`, or (-1, index in `rows_`) for a row kept whole.
    struct Place {
        qint32 group = -1;
        qint32 index = 0;
    };
    const MeetingHistoryEntry* noteAt(const Place& place) const;
    bool sameNotes(const MeetingSidebarRowList& other) const;

    std::vector<Place> places_;
    QList<MeetingSidebarRow> rows_;
    QList<MeetingHistory::Group> groups_;
    QSet<QString> openMeetingFiles_;
    qsizetype noteCount_ = 0;
};

// The sidebar's rows in order, from the window state's lists, the view state and what the tabs
// show: the index kinds (never filtered) and the suggestion row, the "2vo Vorez" section (shown
// unless the search leaves no folder; its folders listed while expanded or while searching, each
// folder's pages while expanded or while searching), the "Airtable" section (hidden when a search
// leaves no table; bases and tables only while expanded), "No matches", then "Meetings" and the
// date groups. Pure; any thread (the kinds' names come from the kind registry, read by the caller).
struct MeetingSidebarRows {
    struct Kind {
        IndexKind kind;
        QString displayName;
        QString iconSystemName;
    };
    struct Input {
        QList<MeetingHistory::Group> historyGroups;
        // Every kind of the registry in its order, with its name and icon.
        QList<Kind> kinds;
        QHash<IndexKind, QList<IndexHistoryItem>> indexItems;
        QList<WikiKindProposal> wikiProposals;
        QList<GeneratedWikiSidebarFolder> generatedWikiFolders;
        // What the tabs show now: meeting tabs' files, index tabs' kind lists and pages.
        QSet<QString> openMeetingFiles;
        QSet<QString> openIndexKinds;
        QSet<QString> openPageFiles;
    };

    // `memo` (kept by the sidebar between keystrokes) makes a search of the notes faster, not
    // different.
    static QList<MeetingSidebarRow> build(const Input& input, const MeetingSidebarViewState& view,
        MeetingSidebarViewFilters::NoteSearchMemo* memo = nullptr);
    // The same rows with the notes' kept as places (what the list model holds).
    static MeetingSidebarRowList list(const Input& input, const MeetingSidebarViewState& view,
        MeetingSidebarViewFilters::NoteSearchMemo* memo = nullptr);

    static inline const QString wikiID = QStringLiteral("wiki");
    static inline const QString airtableID = QStringLiteral("airtable");
};
