/*
 * Builds small in-memory values for the sidebar tests and turns results back into text that is
 * easy to compare. The helpers for one note, table or page derive its path from folder and name,
 * so a test can call the same helper with the same arguments to get the path of a row it wants
 * marked open. history() and wikiFolders() gather these values into new lists on each call, so a
 * test may change its own copy. After filtering, the names() overloads flatten groups or folders
 * into one line, while ModelAnnouncements listens to a list model and records what it signals.
 */
#pragma once
// A small library for the sidebar's filters and rows: notes in two date folders (one imported
// from Granola), two exported bases with three tables, and the six 2vo Vorez folders with pages
// in four of them ("Concepts" and "Claims" empty).
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"
#include "Indexing/WikiKindProposal.h"
#include "Meeting/MeetingHistory.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace sidebarfixture {

// The id is the path, so folder and name together identify a note: "2026-06-30" and "Airtable
// review" give "/archive/2026-06-30/Airtable review.md". Two notes with the same folder and name
// would share an id.
inline MeetingHistoryEntry note(const QString& folder, const QString& name, bool granola = false)
{
    MeetingHistoryEntry entry;
    entry.fileURL = QStringLiteral("/archive/") + folder + u'/' + name + QStringLiteral(".md");
    entry.id = entry.fileURL;
    entry.name = name;
    entry.dateFolder = folder;
    entry.sourceKind
        = granola ? MeetingHistoryEntry::SourceKind::granola() : MeetingHistoryEntry::SourceKind::meeting();
    return entry;
}

// The date folder of a table is "Airtable: " plus the base, the same text history() uses as the
// group's key. The two must stay equal for the entry to agree with its group.
inline MeetingHistoryEntry table(const QString& base, const QString& name)
{
    MeetingHistoryEntry entry;
    entry.fileURL = QStringLiteral("/archive/Airtable/") + base + u'/' + name + QStringLiteral(".csv");
    entry.id = entry.fileURL;
    entry.name = name;
    entry.dateFolder = QStringLiteral("Airtable: ") + base;
    entry.sourceKind = MeetingHistoryEntry::SourceKind::airtable(base);
    return entry;
}

inline MeetingHistory::Group group(const QString& date, QList<MeetingHistoryEntry> entries)
{
    return { date, std::move(entries) };
}

// The names overlap on purpose-built edges: a plain note is called "Airtable review", a table name
// holds "2026-07", and one note has an accent. Expected rows and counts in the tests are spelled
// out from this list, so a new name or another order changes them.
inline QList<MeetingHistory::Group> history()
{
    return {
        group(QStringLiteral("2026-07-14"),
            { note(QStringLiteral("2026-07-14"), QStringLiteral("Standup with Alex")),
                note(QStringLiteral("2026-07-14"), QStringLiteral("Café chat"), true) }),
        group(QStringLiteral("2026-06-30"), { note(QStringLiteral("2026-06-30"), QStringLiteral("Airtable review")) }),
        group(QStringLiteral("Airtable: CRM"),
            { table(QStringLiteral("CRM"), QStringLiteral("Contacts")),
                table(QStringLiteral("CRM"), QStringLiteral("Deals 2026-07")) }),
        group(QStringLiteral("Airtable: Hiring"), { table(QStringLiteral("Hiring"), QStringLiteral("Candidates")) }),
    };
}

inline GeneratedWikiSidebarItem page(const QString& folder, const QString& title, const QString& type)
{
    return { title, type, QStringLiteral("/archive/wikis/") + folder + u'/' + title + QStringLiteral(".md") };
}

// The folders hold 1, 2, 1, 0, 1 and 0 pages, which is where the section count of 5 in the row
// tests comes from. "Acme" has an empty type, so it also covers a page whose type is not known.
inline QList<GeneratedWikiSidebarFolder> wikiFolders()
{
    return {
        { QStringLiteral("meetings"), QStringLiteral("Meeting Overviews"),
            QStringLiteral("rectangle.stack.badge.person.crop"),
            { page(QStringLiteral("meetings"), QStringLiteral("Standup 2026-07-14 overview"),
                QStringLiteral("meeting_overview")) } },
        { QStringLiteral("people"), QStringLiteral("People"), QStringLiteral("person.2"),
            { page(QStringLiteral("people"), QStringLiteral("Alex Kim"), QStringLiteral("person")),
                page(QStringLiteral("people"), QStringLiteral("Sam Lee"), QStringLiteral("person")) } },
        { QStringLiteral("companies"), QStringLiteral("Companies"), QStringLiteral("building.2"),
            { page(QStringLiteral("companies"), QStringLiteral("Acme"), QString()) } },
        { QStringLiteral("concepts"), QStringLiteral("Concepts"), QStringLiteral("lightbulb"), {} },
        { QStringLiteral("topics"), QStringLiteral("Topics"), QStringLiteral("list.bullet.rectangle"),
            { page(QStringLiteral("topics"), QStringLiteral("Roadmap"), QStringLiteral("topic")) } },
        { QStringLiteral("claims"), QStringLiteral("Claims"), QStringLiteral("quote.bubble"), {} },
    };
}

inline WikiKindProposal proposal(const QString& slug, const QString& name)
{
    WikiKindProposal made;
    made.kindSpec.slug = slug;
    made.kindSpec.displayName = name;
    return made;
}

// "name, name | name" over groups: entries by comma, groups by bar.
inline QString names(const QList<MeetingHistory::Group>& groups)
{
    QStringList parts;
    for (const auto& listed : groups) {
        QStringList entries;
        for (const auto& entry : listed.entries) {
            entries << entry.name;
        }
        parts << entries.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral(" | "));
}

// "slug: title, title | slug:" over folders.
inline QString names(const QList<GeneratedWikiSidebarFolder>& folders)
{
    QStringList parts;
    for (const auto& folder : folders) {
        QStringList items;
        for (const auto& item : folder.items) {
            items << item.title;
        }
        // An empty folder gives "claims: " with nothing after the space, and trimming makes that
        // "claims:".
        parts << QString(folder.slug + QStringLiteral(": ") + items.join(QStringLiteral(", "))).trimmed();
    }
    return parts.join(QStringLiteral(" | "));
}

// What a list model announces from now on: its resets and each run of changed rows.
struct ModelAnnouncements {
    // The connections have no receiver object, so they last as long as the model does. This object
    // must therefore still exist whenever the model signals. Only signals sent after construction
    // are counted.
    explicit ModelAnnouncements(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex& to) {
                // Both ends are included, so a single changed row 3 is recorded as { 3, 3 }.
                changes.append({ from.row(), to.row() });
            });
    }
    // The connected lambdas hold the address of this object, so a copy would never receive an
    // announcement.
    ModelAnnouncements(const ModelAnnouncements&) = delete;
    ModelAnnouncements& operator=(const ModelAnnouncements&) = delete;

    int resets = 0;
    QList<std::pair<int, int>> changes;
};

} // namespace sidebarfixture
