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
        // looked up at the first search of every entry: such a search reads it instead of a
        // string per entry. Null when the haystack has none (its entries not prepared together).
        std::shared_ptr<const QString> titles;
        bool titlesChecked = false;
        // where each entry's title begins in `titles`: a search reads these, not the entries
        std::vector<qsizetype> titleStarts;

        void reset() { *this = Narrowing {}; }
        // A narrowing of `haystack` with its titles' text found and nothing matched yet: made
        // ahead of the first search (off the main thread), which then only searches.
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
