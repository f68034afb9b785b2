// What an index tab's content gives as its title and icon, with kinds read from the registry at
// each call.
#include "MeetingWindowStateTestSupport.h"

#include "App/MainWindow/NavTabContent.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"
#include "support/QtPrinters.h"

using TabContent = ::NavTabContent;

namespace navtabtest {

// The fixture has the same name as the class under test so that the suite carries that name.
// Inside this namespace NavTabContent therefore means the fixture, and the tests reach the real
// class through the TabContent alias, which is declared outside with a leading "::".
class NavTabContent : public windowstatetest::ArchiveFixture { };

GeneratedWikiPage pageOfType(const QString& title, const QString& type)
{
    GeneratedWikiPage page;
    page.url = QStringLiteral("/archive/wikis/people/x.md");
    page.title = title;
    page.type = type;
    return page;
}

TEST_F(NavTabContent, EachCaseGivesItsTitleAndIcon)
{
    IndexEntry entry;
    entry.kind = IndexKind::people();
    // The dossier's title is expected to be this canonical name, not the slug "dana" that is
    // passed next to the entry.
    entry.canonicalName = QStringLiteral("Dana Whitfield");
    AirtableTablePreview table;
    table.name = QStringLiteral("Deals");
    const auto meeting = std::make_shared<OpenMeetingTab>(
        std::make_shared<MeetingTranscript>(QStringLiteral("Q3 Planning"), QDateTime::currentDateTimeUtc()),
        QStringLiteral("/archive/q3.md"));
    struct Case {
        const char* name;
        TabContent content;
        QString title;
        QString icon;
    };
    // The two wiki page rows differ in their type: "meeting_overview" has an icon of its own,
    // while "person" gets the link icon. A dossier and the list of its kind share the kind's icon.
    const Case cases[] = {
        { "dossier", TabContent::indexEntry(IndexKind::people(), QStringLiteral("dana"), entry),
            QStringLiteral("Dana Whitfield"), QStringLiteral("person.3") },
        { "meeting", TabContent::meeting(meeting), QStringLiteral("Q3 Planning"), QStringLiteral("doc.text") },
        { "dossier list", TabContent::indexList(IndexKind::people()), QStringLiteral("People"),
            QStringLiteral("person.3") },
        { "overview page",
            TabContent::generatedWikiPage(pageOfType(QStringLiteral("Q3"), QStringLiteral("meeting_overview"))),
            QStringLiteral("Q3"), QStringLiteral("rectangle.stack.badge.person.crop") },
        { "other page", TabContent::generatedWikiPage(pageOfType(QStringLiteral("Dana"), QStringLiteral("person"))),
            QStringLiteral("Dana"), QStringLiteral("link") },
        { "table", TabContent::airtableTable(table), QStringLiteral("Deals"), QStringLiteral("tablecells") },
        { "dashboard", TabContent::secondBrain(), QStringLiteral("2vo Vorez"), QStringLiteral("brain.head.profile") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.content.title(), c.title);
        EXPECT_EQ(c.content.iconSystemName(), c.icon);
    }
}

TEST_F(NavTabContent, AKindsNameAndIconAreReadAtEachCall)
{
    // The content is made once, before its kind is registered, and is const. The later
    // expectations use the same object, so a name or icon stored at creation would fail them.
    const TabContent list = TabContent::indexList(IndexKind(QStringLiteral("deal-flow")));
    EXPECT_EQ(list.title(), QStringLiteral("Deal Flow")) << "an unregistered kind's name comes from its slug";
    EXPECT_EQ(list.iconSystemName(), QStringLiteral("folder"));

    // Registration is asserted, because without it the checks below would only see the fallback
    // name and folder icon again.
    ASSERT_TRUE(WikiKindStore::shared()
                    ->addKind(customKind(
                        QStringLiteral("deal-flow"), QStringLiteral("Pipeline Deals"), QStringLiteral("briefcase")))
                    .has_value());
    EXPECT_EQ(list.title(), QStringLiteral("Pipeline Deals"));
    EXPECT_EQ(list.iconSystemName(), QStringLiteral("briefcase"));
}

TEST_F(NavTabContent, AMeetingsTitleFollowsItsTranscript)
{
    auto transcript = std::make_shared<MeetingTranscript>(QStringLiteral("Draft"), QDateTime::currentDateTimeUtc());
    const TabContent content = TabContent::meeting(std::make_shared<OpenMeetingTab>(transcript, std::nullopt));
    // The rename happens after the content was made and goes through the shared transcript, so a
    // copied title would still read "Draft".
    transcript->setMeetingName(QStringLiteral("Renamed"));
    EXPECT_EQ(content.title(), QStringLiteral("Renamed"));
}

} // namespace navtabtest
