#include "MainWindow/MeetingSidebarViewFilters.h"

#include <algorithm>

std::optional<QString> MeetingSidebarViewFilters::query(const QString& searchText)
{
    if (searchText.isEmpty()) {
        return std::nullopt;
    }
    return searchText.toLower();
}

bool MeetingSidebarViewFilters::matches(const QString& candidate, const QString& query)
{
    return candidate.toLower().contains(query);
}

namespace {

// The groups with only the entries `keep` takes (it sees the entry and its group), empty groups dropped.
template <typename Keep>
QList<MeetingHistory::Group> sidebarGroupsKeeping(const QList<MeetingHistory::Group>& groups, Keep keep)
{
    QList<MeetingHistory::Group> kept;
    for (const MeetingHistory::Group& group : groups) {
        MeetingHistory::Group filtered{group.date, {}};
        for (const MeetingHistoryEntry& entry : group.entries) {
            if (keep(entry, group)) {
                filtered.entries.append(entry);
            }
        }
        if (!filtered.entries.isEmpty()) {
            kept.append(std::move(filtered));
        }
    }
    return kept;
}

}  // namespace

QList<MeetingSidebarViewFilters::Group> MeetingSidebarViewFilters::meetingGroups(const QList<Group>& historyGroups,
                                                                                const QString& searchText)
{
    const std::optional<QString> wanted = query(searchText);
    return sidebarGroupsKeeping(historyGroups, [&wanted](const MeetingHistoryEntry& entry, const Group&) {
        return !entry.isAirtable() && (!wanted || matches(entry.name, *wanted));
    });
}

QList<MeetingSidebarViewFilters::Group> MeetingSidebarViewFilters::airtableGroups(const QList<Group>& historyGroups,
                                                                                 const QString& searchText)
{
    const std::optional<QString> wanted = query(searchText);
    // the group key is asked once per group, not once per table
    const Group* lastGroup = nullptr;
    bool groupMatches = false;
    return sidebarGroupsKeeping(historyGroups, [&](const MeetingHistoryEntry& entry, const Group& group) {
        if (!entry.isAirtable()) {
            return false;
        }
        if (!wanted) {
            return true;
        }
        if (lastGroup != &group) {
            lastGroup = &group;
            groupMatches = matches(group.date, *wanted);
        }
        return groupMatches || matches(entry.name, *wanted);
    });
}

QList<GeneratedWikiSidebarFolder> MeetingSidebarViewFilters::filteredWikiFolders(const QList<GeneratedWikiSidebarFolder>& folders,
                                                                                const QString& searchText)
{
    const std::optional<QString> wanted = query(searchText);
    if (!wanted) {
        return folders;
    }
    QList<GeneratedWikiSidebarFolder> kept;
    for (const GeneratedWikiSidebarFolder& folder : folders) {
        QList<GeneratedWikiSidebarItem> items;
        for (const GeneratedWikiSidebarItem& item : folder.items) {
            if (matches(item.title, *wanted)) {
                items.append(item);
            }
        }
        if (!items.isEmpty()) {
            GeneratedWikiSidebarFolder narrowed = folder;
            narrowed.items = std::move(items);
            kept.append(std::move(narrowed));
        } else if (matches(folder.title, *wanted)) {
            kept.append(folder);
        }
    }
    return kept;
}

qsizetype MeetingSidebarViewFilters::wikiPageCount(const QList<GeneratedWikiSidebarFolder>& filteredFolders)
{
    qsizetype count = 0;
    for (const GeneratedWikiSidebarFolder& folder : filteredFolders) {
        count += folder.items.size();
    }
    return count;
}

qsizetype MeetingSidebarViewFilters::airtableItemCount(const QList<Group>& filteredAirtableGroups)
{
    qsizetype count = 0;
    for (const Group& group : filteredAirtableGroups) {
        count += group.entries.size();
    }
    return count;
}

QString MeetingSidebarViewFilters::airtableBaseTitle(const QString& groupKey)
{
    QString title = groupKey;
    return title.remove(QStringLiteral("Airtable: "));
}

QString MeetingSidebarViewFilters::suggestionText(const QList<WikiKindProposal>& proposals)
{
    if (proposals.size() == 1) {
        return QStringLiteral("Suggested 2vo Vorez: ") + proposals.first().kindSpec.displayName;
    }
    return QString::number(proposals.size()) + QStringLiteral(" suggested 2vo Vorezs");
}
