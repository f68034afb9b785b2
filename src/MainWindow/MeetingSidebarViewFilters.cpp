#include "MainWindow/MeetingSidebarViewFilters.h"

#include <QStringMatcher>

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
        MeetingHistory::Group filtered { group.date, {} };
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

// The entries' lower-cased names (tables' empty) into `text`, each followed by U+0000, and where
// each begins, with the end of the text after them. The names are lower-cased in one pass when none
// holds U+0000 (the mark that tells where each lower-cased name ends: case mapping may change a
// name's length), else one by one.
std::vector<qsizetype> sidebarLowerNames(const QList<MeetingHistory::Group>& groups, QString& text)
{
    qsizetype total = 0;
    qsizetype count = 0;
    bool marked = false;
    for (const MeetingHistory::Group& group : groups) {
        for (const MeetingHistoryEntry& entry : group.entries) {
            ++count;
            if (!entry.isAirtable()) {
                total += entry.name.size();
                marked = marked || entry.name.contains(QChar(u'\0'));
            }
        }
    }
    std::vector<qsizetype> starts;
    starts.reserve(size_t(count + 1));
    text.clear();
    if (marked) {
        for (const MeetingHistory::Group& group : groups) {
            for (const MeetingHistoryEntry& entry : group.entries) {
                starts.push_back(text.size());
                if (!entry.isAirtable()) {
                    text += entry.name.toLower();
                }
                text += QChar(u'\0');
            }
        }
        starts.push_back(text.size());
        return starts;
    }
    QString names;
    names.reserve(total + count);
    for (const MeetingHistory::Group& group : groups) {
        for (const MeetingHistoryEntry& entry : group.entries) {
            if (!entry.isAirtable()) {
                names += entry.name;
            }
            names += QChar(u'\0');
        }
    }
    text = std::move(names).toLower();
    starts.push_back(0);
    for (qsizetype at = text.indexOf(QChar(u'\0')); at >= 0; at = text.indexOf(QChar(u'\0'), at + 1)) {
        starts.push_back(at + 1);
    }
    return starts;
}

} // namespace

MeetingSidebarViewFilters::NoteSearchMemo MeetingSidebarViewFilters::noteSearchMemo(const QList<Group>& historyGroups)
{
    NoteSearchMemo memo { historyGroups, {}, {}, {}, {} };
    memo.lowerStarts = sidebarLowerNames(historyGroups, memo.lowerNames);
    return memo;
}

QList<MeetingSidebarViewFilters::Group> MeetingSidebarViewFilters::meetingGroups(
    const QList<Group>& historyGroups, const QString& searchText)
{
    const std::optional<QString> wanted = query(searchText);
    return sidebarGroupsKeeping(historyGroups, [&wanted](const MeetingHistoryEntry& entry, const Group&) {
        return !entry.isAirtable() && (!wanted || matches(entry.name, *wanted));
    });
}

QList<MeetingSidebarViewFilters::Group> MeetingSidebarViewFilters::meetingGroups(
    const QList<Group>& historyGroups, const QString& searchText, NoteSearchMemo& memo)
{
    QList<Group> kept;
    for (const GroupSelection& selection : meetingSelection(historyGroups, searchText, &memo)) {
        const Group& group = historyGroups.at(selection.group);
        Group filtered { group.date, {} };
        filtered.entries.reserve(qsizetype(selection.entries.size()));
        for (const qsizetype entry : selection.entries) {
            filtered.entries.append(group.entries.at(entry));
        }
        kept.append(std::move(filtered));
    }
    return kept;
}

std::vector<MeetingSidebarViewFilters::GroupSelection> MeetingSidebarViewFilters::meetingSelection(
    const QList<Group>& historyGroups, const QString& searchText, NoteSearchMemo* memo)
{
    const std::optional<QString> wanted = query(searchText);
    std::vector<GroupSelection> kept;
    const auto keep = [&kept](qsizetype group, qsizetype entry) {
        if (kept.empty() || kept.back().group != group) {
            kept.push_back(GroupSelection { group, {} });
        }
        kept.back().entries.push_back(entry);
    };
    if (!wanted || memo == nullptr) {
        if (memo != nullptr) {
            // the names stay for the next search of the same list
            memo->query.clear();
            memo->matched.clear();
        }
        for (qsizetype g = 0; g < historyGroups.size(); ++g) {
            const QList<MeetingHistoryEntry>& entries = historyGroups[g].entries;
            for (qsizetype e = 0; e < entries.size(); ++e) {
                if (!entries[e].isAirtable() && (!wanted || matches(entries[e].name, *wanted))) {
                    keep(g, e);
                }
            }
        }
        return kept;
    }
    if (memo->groups.constData() != historyGroups.constData() || memo->groups.size() != historyGroups.size()) {
        *memo = noteSearchMemo(historyGroups);
    }
    // a query that holds the last one tests the names the last one matched; any other finds its
    // hits in the one text of all names (a query without U+0000 cannot reach across the mark
    // after a name, so each hit lies in the name whose start comes last before it)
    bool found = false;
    // Only a match of every entry holds tables: a name's hit or the last query's match is a
    // note's (a table's name is left out of the text), so the entries need not be read for it.
    bool everyEntry = false;
    if (memo->query.isEmpty() || !wanted->contains(memo->query)) {
        const size_t count = memo->lowerStarts.size() - 1;
        if (!wanted->contains(QChar(u'\0'))) {
            memo->matched.assign(count, false);
            const std::vector<qsizetype>& starts = memo->lowerStarts;
            const QStringMatcher matcher(*wanted);
            for (qsizetype at = matcher.indexIn(memo->lowerNames); at >= 0;) {
                const auto entry = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
                memo->matched[entry] = true;
                at = matcher.indexIn(memo->lowerNames, starts[entry + 1]);
            }
            found = true;
        } else {
            memo->matched.assign(count, true);
            everyEntry = true;
        }
    }
    size_t index = 0;
    for (qsizetype g = 0; g < historyGroups.size(); ++g) {
        const QList<MeetingHistoryEntry>& entries = historyGroups[g].entries;
        for (qsizetype e = 0; e < entries.size(); ++e, ++index) {
            const bool matches = memo->matched[index] && (!everyEntry || !entries[e].isAirtable())
                && (found || memo->lowerName(index).contains(*wanted));
            memo->matched[index] = matches;
            if (matches) {
                keep(g, e);
            }
        }
    }
    memo->query = *wanted;
    return kept;
}

QList<MeetingSidebarViewFilters::Group> MeetingSidebarViewFilters::airtableGroups(
    const QList<Group>& historyGroups, const QString& searchText)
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

QList<GeneratedWikiSidebarFolder> MeetingSidebarViewFilters::filteredWikiFolders(
    const QList<GeneratedWikiSidebarFolder>& folders, const QString& searchText)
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
