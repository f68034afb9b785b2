#pragma once
#include "MainWindow/CommandKHaystackEntry.h"
#include "MainWindow/CommandKItem.h"
#include "MainWindow/RankedCommandKItem.h"

#include <QList>
#include <QString>

#include <optional>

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

    // The rows of the four lists, and the ask row when there is one.
    qsizetype totalCount() const;

    // A blank query gives four empty lists and no ask row, whatever `includeAskQuestion` says.
    static CommandKResults compute(
        const QList<CommandKHaystackEntry>& haystack, const QString& query, bool includeAskQuestion);
    // One list ordered (rank, then title; equal rows in their given order) and cut to
    // `maximumItemsPerList`: the first rows of a stable sort of the whole list, found without
    // sorting the rest.
    static QList<CommandKItem> rankedItems(QList<RankedCommandKItem> ranked);
};
