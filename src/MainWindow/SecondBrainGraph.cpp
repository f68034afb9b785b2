#include "MainWindow/SecondBrainGraph.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/Regex.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// A title or edge id as it sorts: its NFC form, and whether it holds no unit of U+D800 or above,
// where UTF-16 order (Qt's own fast comparison) is already the order of scalar values.
struct GraphSortKey {
    QString text;
    bool utf16OrderIsScalarOrder = true;

    explicit GraphSortKey(QString nfc)
        : text(std::move(nfc))
        , utf16OrderIsScalarOrder(
              std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0xD800; }))
    {
    }
};

// Compares two keys by Unicode scalar values: UTF-16 order differs from it only where a
// surrogate meets a unit at or above U+E000, so those units are shifted before comparing.
int graphCodePointCompare(const GraphSortKey& a, const GraphSortKey& b)
{
    if (a.utf16OrderIsScalarOrder && b.utf16OrderIsScalarOrder) {
        return QStringView(a.text).compare(QStringView(b.text));
    }
    const auto shifted = [](char16_t unit) -> int {
        if (unit >= 0xE000) {
            return unit - 0x800;
        }
        if (unit >= 0xD800) {
            return unit + 0x2000;
        }
        return unit;
    };
    const qsizetype common = std::min(a.text.size(), b.text.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t left = a.text.at(i).unicode();
        const char16_t right = b.text.at(i).unicode();
        if (left != right) {
            return shifted(left) - shifted(right);
        }
    }
    return a.text.size() < b.text.size() ? -1 : (a.text.size() > b.text.size() ? 1 : 0);
}

QString graphNfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// The elements stably sorted by `less(a, keyOfA, b, keyOfB)`, each element's key made once.
template <class T, class KeyOf, class Less> QList<T> graphStableSorted(QList<T> elements, KeyOf keyOf, Less less)
{
    const QList<T>& items = elements;
    std::vector<std::pair<GraphSortKey, qsizetype>> keyed;
    keyed.reserve(std::size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        keyed.emplace_back(GraphSortKey(keyOf(items[i])), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&items, &less](const auto& a, const auto& b) {
        return less(items[a.second], a.first, items[b.second], b.first);
    });
    QList<T> sorted;
    sorted.reserve(elements.size());
    for (const auto& entry : keyed) {
        sorted.append(std::move(elements[entry.second]));
    }
    return sorted;
}

struct GraphPageRecord {
    const GeneratedWikiSidebarItem* item;
    const QString* folderTitle;
    QString pageTitle;
    QString body;
};

} // namespace

QString SecondBrainGraph::Node::icon() const
{
    if (type == u"meeting_overview") {
        return QStringLiteral("rectangle.stack.badge.person.crop");
    }
    if (type == u"person") {
        return QStringLiteral("person.crop.circle");
    }
    if (type == u"company") {
        return QStringLiteral("building.2");
    }
    if (type == u"concept") {
        return QStringLiteral("lightbulb");
    }
    return QStringLiteral("doc.text");
}

QString SecondBrainGraph::Edge::id() const
{
    return sourceID + u"->" + targetID;
}

QStringList SecondBrainGraph::wikilinks(const QString& body)
{
    static const QRegularExpression expression = Regex::make(QStringLiteral("\\[\\[([^\\]]+)\\]\\]"));
    QStringList links;
    if (!expression.isValid()) {
        return links;
    }
    auto matches = expression.globalMatch(body);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (!match.hasCaptured(1)) {
            continue;
        }
        QStringView captured = match.capturedView(1);
        if (const qsizetype pipe = captured.indexOf(u'|'); pipe >= 0) {
            captured = captured.first(pipe);
        }
        const QStringView link = captured.trimmed();
        if (!link.isEmpty()) {
            links.append(link.toString());
        }
    }
    return links;
}

int SecondBrainGraph::hubThreshold(int maxDegree)
{
    const double product = 0.6 * static_cast<double>(maxDegree);
    return std::max(3, static_cast<int>(std::ceil(product)));
}

SecondBrainGraph SecondBrainGraph::build(const QList<GeneratedWikiSidebarFolder>& folders)
{
    // 1. read the pages in folder and item order
    std::vector<GraphPageRecord> records;
    for (const auto& folder : folders) {
        for (const auto& item : folder.items) {
            QFile file(item.fileURL);
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const auto text = GeneratedWikiPaths::decodeUtf8(file.readAll());
            if (!text) {
                continue;
            }
            auto page = GeneratedWikiPaths::parsePage(*text, item.fileURL);
            records.push_back({ &item, &folder.title, std::move(page.title), std::move(page.body) });
        }
    }

    // 2. the lookup from key to page; a later page replaces an earlier one under the same key
    QHash<QString, const GeneratedWikiSidebarItem*> lookup;
    lookup.reserve(qsizetype(records.size()) * 3);
    for (const auto& record : records) {
        lookup.insert(graphNfc(QFileInfo(record.item->fileURL).completeBaseName()), record.item);
        lookup.insert(graphNfc(MarkdownArchivePaths::slugForIndexEntry(record.item->title)), record.item);
        lookup.insert(graphNfc(MarkdownArchivePaths::slugForIndexEntry(record.pageTitle)), record.item);
    }

    // 3. count the links per ordered pair
    const QChar separator(0x1F);
    QHash<QString, int> pairCounts;
    for (const auto& record : records) {
        const QString& source = record.item->fileURL;
        for (const auto& link : wikilinks(record.body)) {
            const auto found = lookup.constFind(graphNfc(MarkdownArchivePaths::slugForIndexEntry(link)));
            if (found == lookup.cend()) {
                continue;
            }
            const QString& target = found.value()->fileURL;
            if (target == source) {
                continue;
            }
            ++pairCounts[source + separator + target];
        }
    }

    // 4. edges and degrees
    SecondBrainGraph graph;
    QHash<QString, int> degrees;
    graph.edges.reserve(pairCounts.size());
    for (auto it = pairCounts.cbegin(); it != pairCounts.cend(); ++it) {
        const qsizetype split = it.key().indexOf(separator);
        QString source = it.key().left(split);
        QString target = it.key().mid(split + 1);
        degrees[source] += it.value();
        degrees[target] += it.value();
        graph.edges.append(Edge { std::move(source), std::move(target), it.value() });
    }

    // 5. the hub threshold
    int maxDegree = 0;
    for (const int degree : std::as_const(degrees)) {
        maxDegree = std::max(maxDegree, degree);
    }
    const int threshold = hubThreshold(maxDegree);

    // 6. nodes in read order
    graph.nodes.reserve(qsizetype(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& item = *records[i].item;
        const int degree = degrees.value(item.fileURL, 0);
        graph.nodes.append(Node { item.fileURL, item.title, item.type, *records[i].folderTitle, item.fileURL, degree,
            int(i), degree >= threshold });
    }

    // 7. order: hubs first, then by degree, then by title; edges by their id. Titles and ids
    // compare by the scalar values of their NFC forms, made once per element.
    graph.nodes = graphStableSorted(
        std::move(graph.nodes), [](const Node& node) { return graphNfc(node.title); },
        [](const Node& left, const GraphSortKey& leftTitle, const Node& right, const GraphSortKey& rightTitle) {
            if (left.isHub != right.isHub) {
                return left.isHub;
            }
            if (left.degree != right.degree) {
                return left.degree > right.degree;
            }
            return graphCodePointCompare(leftTitle, rightTitle) < 0;
        });
    graph.edges = graphStableSorted(
        std::move(graph.edges), [](const Edge& edge) { return graphNfc(edge.id()); },
        [](const Edge&, const GraphSortKey& leftID, const Edge&, const GraphSortKey& rightID) {
            return graphCodePointCompare(leftID, rightID) < 0;
        });
    return graph;
}
