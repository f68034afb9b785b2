/*
 * Flattens a graph into the fields the page reads and prints them as JSON. The constructor works
 * out the derived values, edge ids and node sizes, so `toJson` only writes stored fields. Every
 * string it writes from a node or edge passes through `appendPayloadJsonString`; numbers and
 * booleans are written bare.
 */
#include "MainWindow/SecondBrainGraphPayload.h"

#include <algorithm>

SecondBrainGraphPayload::SecondBrainGraphPayload(const SecondBrainGraph& graph)
{
    nodes.reserve(graph.nodes.size());
    for (const auto& node : graph.nodes) {
        nodes.append(
            Node { node.id, node.title, node.type, node.folderTitle, node.degree, node.isHub, size(node.degree) });
    }
    edges.reserve(graph.edges.size());
    for (const auto& edge : graph.edges) {
        // The graph computes an edge's id on each call; here it is stored once as a plain string.
        edges.append(Edge { edge.id(), edge.sourceID, edge.targetID, edge.weight });
    }
}

int SecondBrainGraphPayload::size(int degree)
{
    // the degree is bounded before the sum, so a huge degree cannot overflow
    const int bounded = std::min(std::max(degree, 0), 10);
    // Degree 0 gives 2 × 15 = 30 and degree 3 gives 2 × 21 = 42. Degree 10 reaches 35, is capped
    // at 34 and gives 68, as does any higher degree; a negative one counts as 0.
    return 2 * std::min(std::max(15 + 2 * bounded, 15), 34);
}

namespace {

// A JSON string literal of the text: quotes, backslashes and control characters escaped, the rest
// as it is (UTF-8 once encoded).
void appendPayloadJsonString(QString& out, const QString& text)
{
    out += u'"';
    // Goes by UTF-16 units: both halves of a surrogate pair take the default branch unchanged and
    // stay adjacent, so toUtf8 can join them.
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (unit < 0x20) {
                out += QStringLiteral("\\u%1").arg(int(unit), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

} // namespace

// Written by hand: a few thousand QJsonObjects cost the main thread far more than the text.
QByteArray SecondBrainGraphPayload::toJson() const
{
    QString out;
    // A rough estimate to save reallocations, not a limit; longer titles or paths just make the
    // string grow.
    out.reserve(64 + nodes.size() * 160 + edges.size() * 200);
    out += QStringLiteral("{\"nodes\":[");
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        // The comma goes before each element except the first, so no trailing comma can arise and
        // an empty list stays "[]".
        out += i == 0 ? QStringLiteral("{\"id\":") : QStringLiteral(",{\"id\":");
        appendPayloadJsonString(out, node.id);
        out += QStringLiteral(",\"label\":");
        appendPayloadJsonString(out, node.label);
        out += QStringLiteral(",\"type\":");
        appendPayloadJsonString(out, node.type);
        out += QStringLiteral(",\"folderTitle\":");
        appendPayloadJsonString(out, node.folderTitle);
        out += QStringLiteral(",\"degree\":") + QString::number(node.degree)
            + (node.isHub ? QStringLiteral(",\"isHub\":true") : QStringLiteral(",\"isHub\":false"))
            + QStringLiteral(",\"size\":") + QString::number(node.size) + u'}';
    }
    out += QStringLiteral("],\"edges\":[");
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const Edge& edge = edges[i];
        out += i == 0 ? QStringLiteral("{\"id\":") : QStringLiteral(",{\"id\":");
        appendPayloadJsonString(out, edge.id);
        out += QStringLiteral(",\"source\":");
        appendPayloadJsonString(out, edge.source);
        out += QStringLiteral(",\"target\":");
        appendPayloadJsonString(out, edge.target);
        out += QStringLiteral(",\"weight\":") + QString::number(edge.weight) + u'}';
    }
    out += QStringLiteral("]}");
    // Even an empty graph yields the frame {"nodes":[],"edges":[]}, so the result is not empty.
    return out.toUtf8();
}
