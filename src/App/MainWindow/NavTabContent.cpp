/*
 * Holds what an index tab shows as one variant value and derives the tab's title and icon from
 * whichever case is inside. The constructor is private, so the static factories are the way to
 * build a value; each moves its arguments into the payload struct of its case. Both lookups go
 * through std::visit with a local struct that has one overload per case, so a case added to the
 * variant does not compile until the title and the icon both cover it.
 */
#include "App/MainWindow/NavTabContent.h"

#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"

NavTabContent NavTabContent::indexEntry(IndexKind kind, QString slug, IndexEntry entry)
{
    return NavTabContent(IndexEntryContent { std::move(kind), std::move(slug), std::move(entry) });
}

NavTabContent NavTabContent::meeting(std::shared_ptr<OpenMeetingTab> tab)
{
    return NavTabContent(MeetingContent { std::move(tab) });
}

NavTabContent NavTabContent::indexList(IndexKind kind)
{
    return NavTabContent(IndexListContent { std::move(kind) });
}

NavTabContent NavTabContent::generatedWikiPage(GeneratedWikiPage page)
{
    return NavTabContent(GeneratedWikiPageContent { std::move(page) });
}

NavTabContent NavTabContent::airtableTable(AirtableTablePreview preview)
{
    return NavTabContent(AirtableTableContent { std::move(preview) });
}

NavTabContent NavTabContent::secondBrain()
{
    return NavTabContent(SecondBrainContent {});
}

QString NavTabContent::title() const
{
    struct Title {
        QString operator()(const IndexEntryContent& c) const { return c.entry.canonicalName; }
        // The tab and its transcript must both be non-null. The name is read from the transcript
        // at each call, whereas an entry, page or table answers from the copy stored in the
        // payload.
        QString operator()(const MeetingContent& c) const { return c.tab->transcript()->meetingName(); }
        QString operator()(const IndexListContent& c) const { return c.kind.displayName(); }
        QString operator()(const GeneratedWikiPageContent& c) const { return c.page.title; }
        QString operator()(const AirtableTableContent& c) const { return c.preview.name; }
        QString operator()(const SecondBrainContent&) const { return QStringLiteral("2vo Vorez"); }
    };
    return std::visit(Title {}, value_);
}

QString NavTabContent::iconSystemName() const
{
    struct Icon {
        QString operator()(const IndexEntryContent& c) const { return c.kind.iconSystemName(); }
        QString operator()(const MeetingContent&) const { return QStringLiteral("doc.text"); }
        QString operator()(const IndexListContent& c) const { return c.kind.iconSystemName(); }
        QString operator()(const GeneratedWikiPageContent& c) const
        {
            // Only the exact type "meeting_overview" gets the stacked-cards symbol; another type,
            // "topic" or an empty one for instance, falls through to "link".
            return c.page.type == QStringLiteral("meeting_overview")
                ? QStringLiteral("rectangle.stack.badge.person.crop")
                : QStringLiteral("link");
        }
        QString operator()(const AirtableTableContent&) const { return QStringLiteral("tablecells"); }
        QString operator()(const SecondBrainContent&) const { return QStringLiteral("brain.head.profile"); }
    };
    return std::visit(Icon {}, value_);
}
