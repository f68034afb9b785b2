#pragma once
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

// The relationship graph of the generated 2vo Vorez pages: one node per readable page file of the
// sidebar folders, one directed edge per ordered pair of pages that the first links to with
// "[[...]]" wikilinks, weighted by the number of such links. A plain value computed on demand
// from the files on disk; nothing is kept between builds. `build` reads the files on the calling
// thread (the dashboard calls it on the main thread); everything else is pure.
struct SecondBrainGraph {
    struct Node {
        QString id; // the page file's path
        QString title;
        QString type;
        QString folderTitle;
        QString url; // the page file
        int degree = 0;
        int index = 0; // position in the read order, before sorting
        bool isHub = false;

        // The symbol shown for the page's type.
        QString icon() const;

        friend bool operator==(const Node&, const Node&) = default;
    };

    struct Edge {
        QString sourceID;
        QString targetID;
        int weight = 0;

        // source + "->" + target
        QString id() const;

        friend bool operator==(const Edge&, const Edge&) = default;
    };

    QList<Node> nodes;
    QList<Edge> edges;

    // Reads every item of every folder in order; a file that cannot be read or is not UTF-8 gets
    // no node. Never fails.
    static SecondBrainGraph build(const QList<GeneratedWikiSidebarFolder>& folders);
    // The link texts of a body in order of occurrence: the text before the first "|", trimmed;
    // empty ones dropped, duplicates kept.
    static QStringList wikilinks(const QString& body);
    // The degree at which a node counts as a hub: max(3, ceil(0.6 × maxDegree)).
    static int hubThreshold(int maxDegree);

    friend bool operator==(const SecondBrainGraph&, const SecondBrainGraph&) = default;
};
