// The relationship graph over real page files in a temporary `wikis/` folder.
#include "MainWindow/SecondBrainGraph.h"

#include "SecondBrainGraphTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using graphtest::PageFixture;
using graphtest::WikiFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One row of the build test. The pages are added in the order given, which sets the folder order
// and the read order. Both expected lists are compared element by element, so their order matters
// as much as their content.
struct GraphCase {
    const char* name;
    std::vector<PageFixture> pages;
    std::vector<std::string> edges; // edgeSummary
    std::vector<std::string> nodes; // nodeSummary, in the graph's order
};

// gtest names the case by its name
void PrintTo(const GraphCase& value, std::ostream* out)
{
    *out << value.name;
}

// These names serve as sidebar slugs and as directory names. The fixture derives the folder title
// by raising the first letter, so "people" is shown as "People".
const QString people = QStringLiteral("people");
const QString meetings = QStringLiteral("meetings");
const QString concepts = QStringLiteral("concepts");

// Each row isolates one rule of link resolution, counting or ordering. An edge's weight is the
// number of links from one page to the other, and it is added to the degree of both ends: two
// links from kickoff to dana-reyes give both pages degree 2.
std::vector<GraphCase> graphCases()
{
    // Nodes sort by falling degree, then by title in code point order, then by read order; that is
    // why U+FF21 precedes U+1D538, although UTF-16 units would order them the other way. In the
    // degree-six row, h collects 3 + 3 = 6, so the threshold is 4: x2 reaches it with 3 + 1, and
    // x1 misses it with 3. In the collision row, gamma-two is read last because its folder comes
    // second, so it takes the link.
    return {
        { "TwoLinksToOneTitleWeighTwo",
            { { meetings, "kickoff", "Kickoff", "Met [[Dana Reyes]] and later [[Dana Reyes]] again.",
                  "meeting_overview" },
                { people, "dana-reyes", "Dana Reyes", "No links." } },
            { "kickoff->dana-reyes:2" }, { "dana-reyes:2", "kickoff:2" } },
        { "LinksBothWaysGiveTwoEdges",
            { { people, "alpha", "Alpha", "See [[Beta]]." }, { people, "beta", "Beta", "See [[Alpha]]." } },
            { "alpha->beta:1", "beta->alpha:1" }, { "alpha:2", "beta:2" } },
        { "PipeResolvesThroughTheTextBeforeIt",
            { { people, "alpha", "Alpha", "[[Beta|the beta team]] [[ |Beta]] [[|Beta]] [[   ]] [[\n]]" },
                { people, "beta", "Beta", "" } },
            { "alpha->beta:1" }, { "alpha:1", "beta:1" } },
        { "SelfLinksByTitleAndFileNameCountNothing",
            { { people, "alpha-file", "Alpha", "[[Alpha]] [[alpha-file]] [[Beta]]" }, { people, "beta", "Beta", "" } },
            { "alpha-file->beta:1" }, { "alpha-file:1", "beta:1" } },
        { "UnknownSlugAddsNothing",
            { { people, "alpha", "Alpha", "[[Nobody Here]] [[betas]]" }, { people, "beta", "Beta", "" } }, {},
            { "alpha:0", "beta:0" } },
        { "CapitalisedFileNameIsReachedOnlyThroughItsTitle",
            { { people, "alpha", "Alpha", "[[Zeta-Page]] [[zeta-page]] [[Zeta]]" },
                { concepts, "Zeta-Page", "Zeta", "", "concept" } },
            { "alpha->Zeta-Page:1" }, { "alpha:1", "Zeta-Page:1" } },
        { "SlugCollisionIsWonByThePageReadLater",
            { { people, "gamma", "Gamma", "" }, { concepts, "gamma-two", "Gamma", "", "concept" },
                { people, "alpha", "Alpha", "[[Gamma]]" } },
            { "alpha->gamma-two:1" }, { "alpha:1", "gamma-two:1", "gamma:0" } },
        { "MaxDegreeSixMakesFourTheThreshold",
            { { people, "h", "H", "" }, { people, "x1", "X1", "[[H]] [[H]] [[H]]" },
                { people, "x2", "X2", "[[H]] [[H]] [[H]] [[Y]]" }, { people, "y", "Y", "" } },
            { "x1->h:3", "x2->h:3", "x2->y:1" }, { "h:6 hub", "x2:4 hub", "x1:3", "y:1" } },
        { "EqualKeysKeepTheReadOrderAndTitlesSortByCodePoints",
            { { people, "same-1", "Same", "" }, { people, "lower", "apple", "" }, { people, "same-2", "Same", "" },
                { people, "accent", "Éclair", "" }, { people, "upper", "Banana", "" },
                { people, "astral", "\U0001D538", "" }, { people, "fullwidth", "\uFF21", "" } },
            {}, { "upper:0", "same-1:0", "same-2:0", "lower:0", "accent:0", "fullwidth:0", "astral:0" } },
        { "ThreeOccurrencesMakeTheBestLinkedNodeAHub",
            { { people, "alpha", "Alpha", "[[Beta]] [[Beta]] [[Beta]]" }, { people, "beta", "Beta", "" } },
            { "alpha->beta:3" }, { "alpha:3 hub", "beta:3 hub" } },
    };
}

class SecondBrainGraphCases : public ::testing::TestWithParam<GraphCase> { };

TEST_P(SecondBrainGraphCases, BuildsTheEdgesAndNodesOfTheCase)
{
    WikiFixture wiki;
    for (const auto& page : GetParam().pages) {
        wiki.add(page);
    }
    // The build reads the page files through the paths in the sidebar items, so the fixture and
    // its temporary directory must still exist at this point.
    const auto graph = SecondBrainGraph::build(wiki.folders());
    EXPECT_THAT(graphtest::edgeSummary(graph), ElementsAreArray(GetParam().edges));
    EXPECT_THAT(graphtest::nodeSummary(graph), ElementsAreArray(GetParam().nodes));
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(SecondBrainGraph, SecondBrainGraphCases, ::testing::ValuesIn(graphCases()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecondBrainGraph, NoFoldersGiveAnEmptyGraph)
{
    // Compares the whole value with a default graph, so neither nodes nor edges may appear.
    EXPECT_EQ(SecondBrainGraph::build({}), SecondBrainGraph {});
}

TEST(SecondBrainGraph, NodesCarryTheSidebarItemFolderAndReadPosition)
{
    WikiFixture wiki;
    wiki.add({ meetings, "kickoff", "Kickoff", "[[Dana Reyes]]", "meeting_overview" });
    // the sidebar's title is the node's, whatever the page's frontmatter says
    wiki.writeBytes(people, "dana-reyes", "---\nname: Dana R.\ntype: person\n---\nHello");
    // Writing and listing are separate steps here because add() would put the same title in both
    // places. The file says "Dana R." and the sidebar says "Dana Reyes", which shows whose title
    // wins.
    wiki.list(people, { QStringLiteral("Dana Reyes"), QStringLiteral("person"), wiki.pagePath(people, "dana-reyes") });

    const auto graph = SecondBrainGraph::build(wiki.folders());

    ASSERT_EQ(graph.nodes.size(), 2);
    // The last numbers are degree 1 and read position 1: the meetings folder was listed first, so
    // kickoff was read at 0. Both pages have degree 1, so the title decides and "Dana Reyes" comes
    // before "Kickoff", although it was read second.
    const SecondBrainGraph::Node dana { wiki.pagePath(people, "dana-reyes"), QStringLiteral("Dana Reyes"),
        QStringLiteral("person"), QStringLiteral("People"), wiki.pagePath(people, "dana-reyes"), 1, 1, false };
    EXPECT_EQ(graph.nodes[0], dana);
    EXPECT_EQ(graph.nodes[1].title, QStringLiteral("Kickoff"));
    EXPECT_EQ(graph.nodes[1].folderTitle, QStringLiteral("Meetings"));
    EXPECT_EQ(graph.nodes[1].index, 0);
    ASSERT_EQ(graph.edges.size(), 1);
    // The id runs from the page that holds the link to the page it names, with the full paths on
    // both sides.
    EXPECT_EQ(graph.edges[0].id(),
        wiki.pagePath(meetings, "kickoff") + QStringLiteral("->") + wiki.pagePath(people, "dana-reyes"));
}

TEST(SecondBrainGraph, PagesThatAreNotUtf8OrMissingGetNoNode)
{
    WikiFixture wiki;
    wiki.add({ people, "alpha", "Alpha", "[[Broken]] [[Beta]]" });
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the file
    // cannot be decoded.
    wiki.writeBytes(people, "broken", QByteArray("---\nname: Broken\n---\nbad \xC3\x28 bytes"));
    wiki.list(people, { QStringLiteral("Broken"), QStringLiteral("person"), wiki.pagePath(people, "broken") });
    // This item is listed without any file being written, which gives the missing page of the
    // test.
    wiki.list(people, { QStringLiteral("Gone"), QStringLiteral("person"), wiki.pagePath(people, "gone") });
    wiki.add({ people, "beta", "Beta", "" });

    const auto graph = SecondBrainGraph::build(wiki.folders());

    // Alpha has two links but degree 1: a link to a page that could not be read counts nothing.
    EXPECT_THAT(graphtest::nodeSummary(graph), ElementsAre("alpha:1", "beta:1"));
    EXPECT_THAT(graphtest::edgeSummary(graph), ElementsAre("alpha->beta:1"));
    // the read position counts only the pages read
    EXPECT_EQ(graph.nodes[1].index, 1);
}

TEST(SecondBrainGraph, EdgesSortByTheirIdText)
{
    WikiFixture wiki;
    // The pages and the links inside them are added out of order, so the sorted result below can
    // come neither from the read order nor from the order of the links. The paths share one
    // folder, so comparing whole ids amounts to comparing file names here.
    wiki.add({ people, "c", "C", "[[A]] [[B]]" });
    wiki.add({ people, "a", "A", "[[C]] [[B]]" });
    wiki.add({ people, "b", "B", "[[A]]" });
    const auto graph = SecondBrainGraph::build(wiki.folders());
    EXPECT_THAT(graphtest::edgeSummary(graph), ElementsAre("a->b:1", "a->c:1", "b->a:1", "c->a:1", "c->b:1"));
}

TEST(SecondBrainGraph, WikilinksKeepOrderAndDuplicatesAndCutAtThePipe)
{
    // Spaces around the name are trimmed, and text after the pipe is dropped. A link with nothing
    // before the pipe, or with only blanks, yields no entry, and a single closing bracket inside
    // the link keeps it from matching. Three of the seven candidates remain, with B kept twice.
    EXPECT_THAT(SecondBrainGraph::wikilinks(QStringLiteral("[[ B ]] x [[A|alias]] [[B]] [[|C]] [[ ]] [[a]b]] [[]]")),
        ElementsAre(QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B")));
    // A line feed inside a link does not end it and stays in the name; only the outer blanks are
    // removed.
    EXPECT_THAT(
        SecondBrainGraph::wikilinks(QStringLiteral("[[Line\nbreak]]")), ElementsAre(QStringLiteral("Line\nbreak")));
    EXPECT_THAT(SecondBrainGraph::wikilinks(QString()), IsEmpty());
}

TEST(SecondBrainGraph, HubThresholdFollowsTheTable)
{
    // The values fit 60 percent of the highest degree, rounded up, with a floor of 3: 6 gives 3.6
    // and so 4, while 5 gives exactly 3. The rows 10, 20 and 100 have whole results (6, 12, 60)
    // that a rounding error must not push one higher.
    const std::vector<std::pair<int, int>> table { { 0, 3 }, { 1, 3 }, { 5, 3 }, { 6, 4 }, { 7, 5 }, { 8, 5 }, { 9, 6 },
        { 10, 6 }, { 11, 7 }, { 12, 8 }, { 20, 12 }, { 100, 60 } };
    for (const auto& [maxDegree, threshold] : table) {
        EXPECT_EQ(SecondBrainGraph::hubThreshold(maxDegree), threshold) << "maxDegree " << maxDegree;
    }
}

TEST(SecondBrainGraph, IconFollowsThePageType)
{
    // Types match exactly, including case: "Person" gets the same fallback icon as the unlisted
    // "topic".
    const std::vector<std::pair<QString, QString>> table {
        { QStringLiteral("meeting_overview"), QStringLiteral("rectangle.stack.badge.person.crop") },
        { QStringLiteral("person"), QStringLiteral("person.crop.circle") },
        { QStringLiteral("company"), QStringLiteral("building.2") },
        { QStringLiteral("concept"), QStringLiteral("lightbulb") },
        { QStringLiteral("Person"), QStringLiteral("doc.text") },
        { QStringLiteral("topic"), QStringLiteral("doc.text") },
    };
    for (const auto& [type, icon] : table) {
        // Only the type is set, so the icon cannot depend on the title, folder or degree.
        SecondBrainGraph::Node node;
        node.type = type;
        EXPECT_EQ(node.icon(), icon) << type.toStdString();
    }
}

} // namespace
