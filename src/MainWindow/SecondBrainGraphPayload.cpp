#include "MainWindow/SecondBrainGraphPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

SecondBrainGraphPayload::SecondBrainGraphPayload(const SecondBrainGraph& graph)
{
    nodes.reserve(graph.nodes.size());
    for (const auto& node : graph.nodes) {
        nodes.append(Node{node.id, node.title, node.type, node.folderTitle, node.degree, node.isHub, size(node.degree)});
    }
    edges.reserve(graph.edges.size());
    for (const auto& edge : graph.edges) {
        edges.append(Edge{edge.id(), edge.sourceID, edge.targetID, edge.weight});
    }
}

int SecondBrainGraphPayload::size(int degree)
{
    // the degree is bounded before the sum, so a huge degree cannot overflow
    const int bounded = std::min(std::max(degree, 0), 10);
    return 2 * std::min(std::max(15 + 2 * bounded, 15), 34);
}

QByteArray SecondBrainGraphPayload::toJson() const
{
    QJsonArray nodeArray;
    for (const auto& node : nodes) {
        nodeArray.append(QJsonObject{{QStringLiteral("id"), node.id},
                                     {QStringLiteral("label"), node.label},
                                     {QStringLiteral("type"), node.type},
                                     {QStringLiteral("folderTitle"), node.folderTitle},
                                     {QStringLiteral("degree"), node.degree},
                                     {QStringLiteral("isHub"), node.isHub},
                                     {QStringLiteral("size"), node.size}});
    }
    QJsonArray edgeArray;
    for (const auto& edge : edges) {
        edgeArray.append(QJsonObject{{QStringLiteral("id"), edge.id},
                                     {QStringLiteral("source"), edge.source},
                                     {QStringLiteral("target"), edge.target},
                                     {QStringLiteral("weight"), edge.weight}});
    }
    const QJsonObject root{{QStringLiteral("nodes"), nodeArray}, {QStringLiteral("edges"), edgeArray}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
