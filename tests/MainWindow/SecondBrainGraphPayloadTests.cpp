// The graph's payload for its page: sizes, keys and ids as the page reads them.
#include "MainWindow/SecondBrainGraphPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Builds a node whose title is its id in capitals, so a test can tell the label from the id in the
// payload. The id also fills the field after the folder title, and the read position stays 0.
SecondBrainGraph::Node graphNode(const QString& id, int degree, bool isHub = false)
{
    return SecondBrainGraph::Node { id, id.toUpper(), QStringLiteral("meeting_overview"), QStringLiteral("Meetings"),
        id, degree, 0, isHub };
}

TEST(SecondBrainGraphPayload, SizeGrowsFourPerLinkBetweenThirtyAndSixtyEight)
{
    // The sizes follow 30 + 4 × degree, cut at 68: degree 9 gives 66, while degree 10 would give
    // 70 and is held at 68. The 1 << 30 row guards the order of the arithmetic, since four times
    // that degree no longer fits a 32-bit int.
    const std::vector<std::pair<int, int>> table { { 0, 30 }, { 1, 34 }, { 2, 38 }, { 9, 66 }, { 10, 68 }, { 12, 68 },
        { 1 << 30, 68 } };
    for (const auto& [degree, size] : table) {
        EXPECT_EQ(SecondBrainGraphPayload::size(degree), size) << "degree " << degree;
    }
}

TEST(SecondBrainGraphPayload, JsonHasTheNodeAndEdgeKeysInGraphOrder)
{
    SecondBrainGraph graph;
    // The ids are deliberately out of alphabetical order (b, a, c). The positions checked below
    // hold only if the payload keeps the order of the graph and does not sort again.
    graph.nodes = { graphNode(QStringLiteral("/w/b.md"), 12, true), graphNode(QStringLiteral("/w/a.md"), 1),
        graphNode(QStringLiteral("/w/c.md"), 0) };
    graph.edges = { { QStringLiteral("/w/a.md"), QStringLiteral("/w/b.md"), 1 },
        { QStringLiteral("/w/c.md"), QStringLiteral("/w/b.md"), 11 } };

    const QByteArray json = SecondBrainGraphPayload(graph).toJson();
    EXPECT_FALSE(json.contains('\n')) << "compact JSON";
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    // QJsonObject returns its keys sorted, so this fixes which keys exist, not their order in the
    // text.
    EXPECT_EQ(root.keys(), (QStringList { QStringLiteral("edges"), QStringLiteral("nodes") }));

    const QJsonArray nodes = root.value(QStringLiteral("nodes")).toArray();
    ASSERT_EQ(nodes.size(), 3);
    const QJsonObject hub = nodes.at(0).toObject();
    // Comparing the whole object also fails on an extra key, so a node field such as the read
    // position cannot slip into the payload unnoticed. Degree 12 would give 78 and is capped at
    // 68.
    EXPECT_EQ(hub,
        (QJsonObject { { QStringLiteral("id"), QStringLiteral("/w/b.md") },
            { QStringLiteral("label"), QStringLiteral("/W/B.MD") },
            { QStringLiteral("type"), QStringLiteral("meeting_overview") },
            { QStringLiteral("folderTitle"), QStringLiteral("Meetings") }, { QStringLiteral("degree"), 12 },
            { QStringLiteral("isHub"), true }, { QStringLiteral("size"), 68 } }));
    EXPECT_EQ(nodes.at(1).toObject().value(QStringLiteral("size")).toInt(), 34);
    EXPECT_EQ(nodes.at(2).toObject().value(QStringLiteral("size")).toInt(), 30);
    EXPECT_FALSE(nodes.at(2).toObject().value(QStringLiteral("isHub")).toBool());

    const QJsonArray edges = root.value(QStringLiteral("edges")).toArray();
    ASSERT_EQ(edges.size(), 2);
    EXPECT_EQ(edges.at(0).toObject(),
        (QJsonObject { { QStringLiteral("id"), QStringLiteral("/w/a.md->/w/b.md") },
            { QStringLiteral("source"), QStringLiteral("/w/a.md") },
            { QStringLiteral("target"), QStringLiteral("/w/b.md") }, { QStringLiteral("weight"), 1 } }));
    EXPECT_EQ(edges.at(1).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("/w/c.md->/w/b.md"));
    EXPECT_EQ(edges.at(1).toObject().value(QStringLiteral("weight")).toInt(), 11);
}

TEST(SecondBrainGraphPayload, TextThatLooksLikeMarkupOrScriptStaysAString)
{
    SecondBrainGraph graph;
    auto node = graphNode(QStringLiteral("/w/\"quoted\".md"), 0);
    // The title mixes quotes, a backslash, control characters, the line separator U+2028 and a
    // character outside the 16-bit range. The checks compare decoded text, so they leave open
    // which escapes the writer picks, as long as nothing is lost.
    node.title = QStringLiteral("<img src=x onerror=alert(1)>\"); alert(2); (\"\u2028 \\ \n\t\r") + QChar(0x01)
        + QStringLiteral("\U0001F600 é");
    graph.nodes = { node };
    // The target has no node in this graph, yet its edge is still expected in the payload. The C++
    // literal holds a single backslash, which JSON has to escape.
    graph.edges = { { node.id, QStringLiteral("/w/b\\c.md"), 1 } };

    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(SecondBrainGraphPayload(graph).toJson(), &error).object();
    // Stops here when the text does not parse; otherwise the lookups below would run on an empty
    // object and hide the real cause.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject decoded = root.value(QStringLiteral("nodes")).toArray().at(0).toObject();
    EXPECT_EQ(decoded.value(QStringLiteral("label")).toString(), node.title);
    EXPECT_EQ(decoded.value(QStringLiteral("id")).toString(), node.id);
    const QJsonObject edge = root.value(QStringLiteral("edges")).toArray().at(0).toObject();
    EXPECT_EQ(edge.value(QStringLiteral("target")).toString(), QStringLiteral("/w/b\\c.md"));
    EXPECT_EQ(edge.value(QStringLiteral("id")).toString(), node.id + QStringLiteral("->/w/b\\c.md"));
}

} // namespace
