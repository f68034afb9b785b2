#pragma once
#include "App/AirtableTablePreview.h"
#include "Indexing/IndexEntry.h"
#include "Indexing/IndexKind.h"
#include "Wiki/GeneratedWikiPage.h"

#include <QString>

#include <memory>
#include <variant>

class OpenMeetingTab;

// What an index tab shows: a dossier, a meeting note shown inside the tab, a kind's dossier list,
// a generated page, an exported table or the 2vo Vorez dashboard. A kind's name and icon are read
// from the kind registry each time `title` or `iconSystemName` is asked. There is no equality:
// the open operations compare the cases they look for field by field. A value (the meeting case
// shares its tab); main thread for the meeting case, any thread otherwise.
class NavTabContent {
public:
    struct IndexEntryContent {
        IndexKind kind;
        QString slug;
        IndexEntry entry;
    };
    struct MeetingContent {
        std::shared_ptr<OpenMeetingTab> tab;
    };
    struct IndexListContent {
        IndexKind kind;
    };
    struct GeneratedWikiPageContent {
        GeneratedWikiPage page;
    };
    struct AirtableTableContent {
        AirtableTablePreview preview;
    };
    struct SecondBrainContent { };
    using Value = std::variant<IndexEntryContent, MeetingContent, IndexListContent, GeneratedWikiPageContent,
        AirtableTableContent, SecondBrainContent>;

    static NavTabContent indexEntry(IndexKind kind, QString slug, IndexEntry entry);
    static NavTabContent meeting(std::shared_ptr<OpenMeetingTab> tab);
    static NavTabContent indexList(IndexKind kind);
    static NavTabContent generatedWikiPage(GeneratedWikiPage page);
    static NavTabContent airtableTable(AirtableTablePreview preview);
    static NavTabContent secondBrain();

    const Value& value() const { return value_; }
    // The case's payload, or nullptr for another case.
    template <typename Case> const Case* as() const { return std::get_if<Case>(&value_); }

    // The tab's title and icon (a system symbol name).
    QString title() const;
    QString iconSystemName() const;

private:
    explicit NavTabContent(Value value)
        : value_(std::move(value))
    {
    }

    Value value_;
};
