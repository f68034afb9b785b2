#pragma once
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"
#include "App/MainWindow/IndexHistoryItem.h"
#include "Indexing/IndexKind.h"
#include "Indexing/WikiKindProposal.h"
#include "Meeting/MeetingHistory.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One read of the sidebar's lists from the archive, made on the sidebar worker and applied to the
// window state on the main thread. A list that was not asked for is absent. A value; any thread.
struct SidebarSnapshot {
    QString archiveRoot;
    // The archive listing and, with it, the 2vo Vorez folders.
    std::optional<QList<MeetingHistory::Group>> historyGroups;
    std::optional<QList<GeneratedWikiSidebarFolder>> generatedWikiFolders;
    // How many synchronous folder loads the state had made when this read began.
    quint64 wikiFolderLoads = 0;
    // The dossiers of every kind and, with them, the proposed kinds.
    std::optional<QHash<IndexKind, QList<IndexHistoryItem>>> indexItems;
    std::optional<QList<WikiKindProposal>> wikiProposals;
};
