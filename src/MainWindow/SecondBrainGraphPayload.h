#pragma once
#include "MainWindow/SecondBrainGraph.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The graph as the relationship-graph page receives it: nodes and edges in the graph's order,
// each with the keys the page reads. Compact JSON; key order is not significant. A value; any
// thread.
struct SecondBrainGraphPayload {
    struct Node {
        QString id;
        QString label;
        QString type;
        QString folderTitle;
        int degree = 0;
        bool isHub = false;
        int size = 0;

        friend bool operator==(const Node&, const Node&) = default;
    };
    struct Edge {
        QString id;
        QString source;
        QString target;
        int weight = 0;

        friend bool operator==(const Edge&, const Edge&) = default;
    };

    QList<Node> nodes;
    QList<Edge> edges;

    explicit SecondBrainGraphPayload(const SecondBrainGraph& graph);

    // 2 × min(max(15 + 2 × degree, 15), 34)
    static int size(int degree);
    // {"nodes":[…],"edges":[…]} as compact UTF-8 JSON.
    QByteArray toJson() const;
};
