/*
 * Builds the sidebar's rows and holds them in a compact form. MeetingSidebarRows::list filters the
 * input by the search text, then appends section after section: other rows go whole into rows_,
 * while a note adds just a Place that points into the shared groups_. The order of places_ is the
 * display order over both stores. Readers go through a Place, so at() makes a note's row on
 * demand, and samePlace and sameRow can often compare two lists without making rows.
 */
#include "MainWindow/MeetingSidebarRows.h"

#include "MainWindow/MeetingSidebarViewFilters.h"

void MeetingSidebarViewState::toggle(QSet<QString>& set, const QString& key)
{
    // remove() reports whether the key was there; false means it was absent, so it is added.
    if (!set.remove(key)) {
        set.insert(key);
    }
}

namespace {

MeetingSidebarRow sidebarRowOf(MeetingSidebarRow::Kind kind, QString key, QString title, QString icon = {})
{
    MeetingSidebarRow row;
    row.kind = kind;
    row.key = std::move(key);
    row.title = std::move(title);
    row.icon = std::move(icon);
    return row;
}

} // namespace

namespace {

// A note's row, as the list shows it.
MeetingSidebarRow sidebarNoteRow(const MeetingHistoryEntry& entry, const QSet<QString>& openMeetingFiles)
{
    MeetingSidebarRow note = sidebarRowOf(MeetingSidebarRow::Kind::meeting, entry.id, entry.name,
        entry.isGranola() ? QStringLiteral("square.and.arrow.down.on.square") : QStringLiteral("doc.text"));
    note.fileURL = entry.fileURL;
    note.isGranola = entry.isGranola();
    note.isOpen = !openMeetingFiles.isEmpty() && openMeetingFiles.contains(entry.fileURL);
    return note;
}

} // namespace

MeetingSidebarRowList MeetingSidebarRowList::of(QList<MeetingSidebarRow> rows)
{
    MeetingSidebarRowList list;
    list.rows_ = std::move(rows);
    list.places_.reserve(size_t(list.rows_.size()));
    for (qsizetype i = 0; i < list.rows_.size(); ++i) {
        // Group -1 marks a row kept whole. With no notes in between, its index in rows_ equals its
        // position in the list.
        list.places_.push_back({ -1, qint32(i) });
    }
    return list;
}

// Null means the row is in rows_. Otherwise the pointer leads into groups_, so it must not outlive
// this list.
const MeetingHistoryEntry* MeetingSidebarRowList::noteAt(const Place& place) const
{
    return place.group < 0 ? nullptr : &groups_.at(place.group).entries.at(place.index);
}

MeetingSidebarRow MeetingSidebarRowList::at(qsizetype index) const
{
    const Place& place = places_.at(size_t(index));
    if (const MeetingHistoryEntry* entry = noteAt(place)) {
        // Made afresh on each call, with its open mark taken from openMeetingFiles_. Callers that
        // need just the kind use kindAt, which makes no row.
        return sidebarNoteRow(*entry, openMeetingFiles_);
    }
    return rows_.at(place.index);
}

MeetingSidebarRow::Kind MeetingSidebarRowList::kindAt(qsizetype index) const
{
    const Place& place = places_.at(size_t(index));
    return place.group < 0 ? rows_.at(place.index).kind : MeetingSidebarRow::Kind::meeting;
}

bool MeetingSidebarRowList::sameNotes(const MeetingSidebarRowList& other) const
{
    // QList shares its data between copies, so an equal pointer and size mean the same notes
    // without reading them. As both lists hold on to that data, a writer elsewhere would detach to
    // its own copy first. Equal notes in separate storage give false, which makes the comparison
    // slower but does not change its result.
    return groups_.constData() == other.groups_.constData() && groups_.size() == other.groups_.size();
}

bool MeetingSidebarRowList::samePlace(qsizetype index, const MeetingSidebarRowList& other) const
{
    const Place& mine = places_.at(size_t(index));
    const Place& theirs = other.places_.at(size_t(index));
    if (kindAt(index) != other.kindAt(index)) {
        return false;
    }
    const MeetingHistoryEntry* note = noteAt(mine);
    const MeetingHistoryEntry* otherNote = other.noteAt(theirs);
    if (note != nullptr && otherNote != nullptr) {
        // The same place in shared data is the same note; the ids are read only when that shortcut
        // fails, for example when a search has shifted the notes.
        return (sameNotes(other) && mine.group == theirs.group && mine.index == theirs.index)
            || note->id == otherNote->id;
    }
    // At least one of the rows is kept whole here, such as a note in a list made by of().
    // sidebarNoteRow uses the entry's id as the key, so both forms of a note compare alike.
    const QString& key = note != nullptr ? note->id : rows_.at(mine.index).key;
    const QString& otherKey = otherNote != nullptr ? otherNote->id : other.rows_.at(theirs.index).key;
    return key == otherKey;
}

bool MeetingSidebarRowList::sameRow(qsizetype index, const MeetingSidebarRowList& other) const
{
    const Place& mine = places_.at(size_t(index));
    const Place& theirs = other.places_.at(size_t(index));
    if (mine.group >= 0 && theirs.group >= 0 && sameNotes(other) && mine.group == theirs.group
        && mine.index == theirs.index) {
        // the same note: its row differs only where the open notes do
        const QString& file = noteAt(mine)->fileURL;
        return openMeetingFiles_.contains(file) == other.openMeetingFiles_.contains(file);
    }
    // Without shared places the finished rows are compared field by field, so a renamed note with
    // an unchanged id counts as changed.
    return at(index) == other.at(index);
}

QList<MeetingSidebarRow> MeetingSidebarRowList::toList() const
{
    QList<MeetingSidebarRow> rows;
    rows.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        rows.append(at(i));
    }
    return rows;
}

QList<MeetingSidebarRow> MeetingSidebarRows::build(
    const Input& input, const MeetingSidebarViewState& view, MeetingSidebarViewFilters::NoteSearchMemo* memo)
{
    return list(input, view, memo).toList();
}

// The memo may be null. When given, meetingSelection writes to it without a lock, so two calls
// must not use the same memo at once.
MeetingSidebarRowList MeetingSidebarRows::list(
    const Input& input, const MeetingSidebarViewState& view, MeetingSidebarViewFilters::NoteSearchMemo* memo)
{
    using Row = MeetingSidebarRow;
    using Filters = MeetingSidebarViewFilters;
    const bool searching = !view.searchText.isEmpty();
    // the notes as positions: nothing of them is copied before their rows
    const std::vector<Filters::GroupSelection> meetings
        = Filters::meetingSelection(input.historyGroups, view.searchText, memo);
    const QList<MeetingHistory::Group> tables = Filters::airtableGroups(input.historyGroups, view.searchText);
    const QList<GeneratedWikiSidebarFolder> folders
        = Filters::filteredWikiFolders(input.generatedWikiFolders, view.searchText);

    MeetingSidebarRowList list;
    // This copy shares the input's data. It keeps the unfiltered groups, because the selected
    // positions count from the full listing, and sameNotes relies on the sharing between one list
    // and the next.
    list.groups_ = input.historyGroups;
    list.openMeetingFiles_ = input.openMeetingFiles;
    QList<Row>& rows = list.rows_;
    qsizetype meetingCount = 0;
    for (const auto& group : meetings) {
        // Each group takes one place per note and one for its date heading: groups of 3 and 5
        // notes give 4 + 6 = 10. The sums only reserve memory, so a low estimate costs a
        // reallocation, not a row.
        meetingCount += qsizetype(group.entries.size()) + 1;
    }
    rows.reserve(
        qsizetype(meetings.size()) + Filters::wikiPageCount(folders) + Filters::airtableItemCount(tables) + 32);
    list.places_.reserve(
        size_t(meetingCount + Filters::wikiPageCount(folders) + Filters::airtableItemCount(tables) + 32));
    // every row up to here kept whole, in order
    const auto placeRows = [&list] {
        // Once caught up, places_ holds one entry per kept row and one per counted note. With 5
        // rows and 2 notes placed, a sixth row gives 7 < 6 + 2, so {-1, 7 - 2 = 5} is added, the
        // index of that row.
        while (qsizetype(list.places_.size()) < list.rows_.size() + list.noteCount_) {
            list.places_.push_back({ -1, qint32(list.places_.size() - list.noteCount_) });
        }
    };

    // index kinds, unfiltered, and the suggestion row
    for (const Kind& kind : input.kinds) {
        const auto items = input.indexItems.constFind(kind.kind);
        // A kind without an entry gets no row, while one whose list is empty still gets a row with
        // count 0.
        if (items == input.indexItems.cend()) {
            continue;
        }
        Row row = sidebarRowOf(Row::Kind::indexKind, kind.kind.rawValue, kind.displayName, kind.iconSystemName);
        row.count = items->size();
        row.isOpen = input.openIndexKinds.contains(kind.kind.rawValue);
        rows.append(std::move(row));
    }
    if (!input.wikiProposals.isEmpty()) {
        rows.append(sidebarRowOf(Row::Kind::suggestion, QStringLiteral("suggestion"),
            Filters::suggestionText(input.wikiProposals), QStringLiteral("sparkles")));
    }

    // 2vo Vorez
    if (!folders.isEmpty()) {
        Row top
            = sidebarRowOf(Row::Kind::topLevel, wikiID, QStringLiteral("2vo Vorez"), QStringLiteral("books.vertical"));
        top.count = Filters::wikiPageCount(folders);
        top.expanded = view.expandedLibraryFolders.contains(wikiID);
        rows.append(std::move(top));
        // A search opens the section without touching the expansion set, so the chevron keeps its
        // own state. The flag is read from the stored row because top has been moved from.
        if (*rows.last().expanded || searching) {
            for (const GeneratedWikiSidebarFolder& folder : folders) {
                Row folderRow = sidebarRowOf(Row::Kind::wikiFolder, folder.slug, folder.title, folder.iconSystemName);
                folderRow.count = folder.items.size();
                folderRow.expanded = view.expandedWikiFolders.contains(folder.slug);
                const bool showsPages = *folderRow.expanded || searching;
                rows.append(std::move(folderRow));
                if (!showsPages) {
                    continue;
                }
                for (const GeneratedWikiSidebarItem& item : folder.items) {
                    Row page = sidebarRowOf(Row::Kind::wikiPage, item.fileURL, item.title,
                        item.type == QLatin1String("meeting_overview") ? QStringLiteral("doc.richtext")
                                                                       : QStringLiteral("doc.text"));
                    page.fileURL = item.fileURL;
                    page.isOpen = input.openPageFiles.contains(item.fileURL);
                    rows.append(std::move(page));
                }
            }
        }
    }

    // Airtable
    if (!searching || !tables.isEmpty()) {
        Row top
            = sidebarRowOf(Row::Kind::topLevel, airtableID, QStringLiteral("Airtable"), QStringLiteral("tablecells"));
        top.count = Filters::airtableItemCount(tables);
        top.expanded = view.expandedLibraryFolders.contains(airtableID);
        rows.append(std::move(top));
        if (*rows.last().expanded) {
            // Reached only without a search, since a search that leaves no table skips the whole
            // section.
            if (tables.isEmpty()) {
                rows.append(sidebarRowOf(Row::Kind::noAirtableImports, QStringLiteral("noAirtableImports"),
                    QStringLiteral("No Airtable imports")));
            }
            for (const MeetingHistory::Group& group : tables) {
                // The key stays the full group key, which the expansion set uses, while the title
                // loses its prefix: "Airtable: Sales" is shown as "Sales".
                Row base = sidebarRowOf(Row::Kind::airtableBase, group.date, Filters::airtableBaseTitle(group.date),
                    QStringLiteral("tray.full"));
                base.count = group.entries.size();
                base.expanded = view.expandedAirtableFolders.contains(group.date);
                const bool showsTables = *base.expanded;
                rows.append(std::move(base));
                if (!showsTables) {
                    continue;
                }
                for (const MeetingHistoryEntry& entry : group.entries) {
                    Row table
                        = sidebarRowOf(Row::Kind::airtableTable, entry.id, entry.name, QStringLiteral("tablecells"));
                    table.fileURL = entry.fileURL;
                    rows.append(std::move(table));
                }
            }
        }
    }

    const bool anyPage = Filters::wikiPageCount(folders) > 0;
    // Index kinds and the suggestion row are not filtered, so they do not count as matches and may
    // stand above this line.
    if (searching && meetings.empty() && tables.isEmpty() && !anyPage) {
        rows.append(sidebarRowOf(Row::Kind::noMatches, QStringLiteral("noMatches"), QStringLiteral("No matches")));
    }

    // meetings and notes by date folder
    if (!meetings.empty()) {
        rows.append(
            sidebarRowOf(Row::Kind::meetingsHeading, QStringLiteral("meetingsHeading"), QStringLiteral("Meetings")));
    }
    for (const Filters::GroupSelection& selection : meetings) {
        const MeetingHistory::Group& group = input.historyGroups.at(selection.group);
        rows.append(sidebarRowOf(Row::Kind::dateHeading, QStringLiteral("date:") + group.date, group.date));
        // The heading must get its place before its notes do, or it would be listed after them.
        placeRows();
        for (const qsizetype index : selection.entries) {
            list.places_.push_back({ qint32(selection.group), qint32(index) });
        }
        // Raised only after the notes' places are in; placeRows subtracts this count, so a wrong
        // value would point later headings at the wrong rows.
        list.noteCount_ += qsizetype(selection.entries.size());
    }
    // With no date group nothing has been placed yet, and this call places all the rows; otherwise
    // it finds none left to place.
    placeRows();
    return list;
}
