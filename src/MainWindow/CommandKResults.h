#pragma once
#include "MainWindow/CommandKHaystackEntry.h"
#include "MainWindow/CommandKItem.h"
#include "MainWindow/RankedCommandKItem.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The quick search's answer to one query: four ranked lists of at most `maximumItemsPerList`
// rows (generated pages, index entries of every kind, meetings, notes) and, in question mode,
// the row that hands the query to the ask panel.
//
// Matching is a plain substring test of the trimmed, lower-cased (NFC) query against each entry's
// lower-cased title, content and date folder; an entry gives one row with its best hit, ranked
// title, content, date. No input or output; any thread. A value.
struct CommandKResults {
    static constexpr qsizetype maximumItemsPerList = 12;
    // A search with a narrowing tests its entries in pieces of this many, on the app's pool
    // beside the calling thread where there is more than one.
    static constexpr qsizetype entriesPerChunk = 8'192;

    QList<CommandKItem> wiki;
    QList<CommandKItem> people;
    QList<CommandKItem> meetings;
    QList<CommandKItem> notes;
    std::optional<CommandKItem> askQuestion;

    // What one query matched in one haystack, so that the next query that holds it (the user
    // typing on) tests only those entries: a text that holds the longer query holds the shorter.
    // Give a new one (or `reset` it) whenever the haystack is replaced.
    struct Narrowing {
        QString query; // in search form; empty: nothing kept
        const CommandKHaystackEntry* haystack = nullptr;
        qsizetype haystackSize = 0;
        QList<qsizetype> matched; // the positions that matched `query`, ascending
        // The haystack's one text of its lower-cased titles (`CommandKHaystackEntry::sharedTitles`),
        // looked up at the first search (or made ahead by `of`): a search reads it instead of a
        // string per entry. Null when the haystack has none (its entries not prepared together).
        std::shared_ptr<const QString> titles;
        // `titles`, `titleStarts` and `facts` are made for `haystack`
        bool titlesChecked = false;
        // where each entry's title begins in `titles`: a search reads these, not the entries
        std::vector<qsizetype> titleStarts;
        // What a search needs of each entry besides its texts, in haystack order, so that a search
        // of every entry reads a few bytes of each and opens an entry only for its content: its
        // list (0 pages, 1 index entries, 2 meetings, 3 notes), its title's rank, whether it has
        // content, and its date folder as a place in `dateFolders` (−1: none).
        struct EntryFacts {
            int titleRank = 0;
            qint32 dateFolder = -1;
            quint8 list = 0;
            bool hasContent = false;
        };
        std::vector<EntryFacts> facts;
        // the entries' distinct lower-cased date folders (neighbours share one), each tested once a search
        QList<QString> dateFolders;

        void reset() { *this = Narrowing {}; }
        // A narrowing of `haystack` with its titles' text found, its entries' facts taken and
        // nothing matched yet: made ahead of the first search (off the main thread), which then
        // only searches.
        static Narrowing of(const QList<CommandKHaystackEntry>& haystack);
    };

    // The rows of the four lists, and the ask row when there is one.
    qsizetype totalCount() const;

    // The haystack is prepared (`CommandKHaystackEntry::prepare`; its snapshots are): within a
    // rank rows follow their titles' ranks.
    // A blank query gives four empty lists and no ask row, whatever `includeAskQuestion` says.
    // With `narrowing`, the entries tested are those the kept query matched when the new one
    // holds it, and it keeps the new query's matches; the answer is the same either way. Only the
    // rows that are shown are made.
    static CommandKResults compute(const QList<CommandKHaystackEntry>& haystack, const QString& query,
        bool includeAskQuestion, Narrowing* narrowing = nullptr);
    // One list ordered (rank, then title; equal rows in their given order) and cut to
    // `maximumItemsPerList`: the first rows of a stable sort of the whole list, found without
    // sorting the rest.
    static QList<CommandKItem> rankedItems(QList<RankedCommandKItem> ranked);
};
