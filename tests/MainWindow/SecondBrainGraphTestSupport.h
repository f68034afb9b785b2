#pragma once
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"
#include "MainWindow/SecondBrainGraph.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace graphtest {

// One page file of a fixture `wikis/` folder: its folder, file name (without ".md"), the title in
// its frontmatter and in the sidebar, its type and body.
struct PageFixture {
    QString folder;
    QString fileName;
    QString title;
    QString body;
    QString type = QStringLiteral("person");
};

// A temporary archive whose `wikis/<folder>/<file>.md` pages are written from fixtures, with the
// sidebar folders listing them in the order given.
class WikiFixture {
public:
    QString root() const { return dir_.path(); }
    QString pagePath(const QString& folder, const QString& fileName) const
    {
        return dir_.path() + QStringLiteral("/wikis/") + folder + u'/' + fileName + QStringLiteral(".md");
    }

    // Writes the page (frontmatter "name" and "type", then the body) and lists it.
    void add(const PageFixture& page)
    {
        writeBytes(page.folder, page.fileName,
            (QStringLiteral("---\nname: ") + page.title + QStringLiteral("\ntype: ") + page.type
                + QStringLiteral("\n---\n") + page.body)
                .toUtf8());
        list(page.folder, GeneratedWikiSidebarItem { page.title, page.type, pagePath(page.folder, page.fileName) });
    }
    // Writes raw bytes as a page file without listing it.
    void writeBytes(const QString& folder, const QString& fileName, const QByteArray& bytes)
    {
        QDir().mkpath(dir_.path() + QStringLiteral("/wikis/") + folder);
        QFile file(pagePath(folder, fileName));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
    }
    // Lists an item in the folder (created on first use, in order of first use).
    void list(const QString& folder, const GeneratedWikiSidebarItem& item)
    {
        for (auto& existing : folders_) {
            if (existing.slug == folder) {
                existing.items.append(item);
                return;
            }
        }
        folders_.append(GeneratedWikiSidebarFolder {
            folder, folder.at(0).toUpper() + folder.mid(1), QStringLiteral("folder"), { item } });
    }
    const QList<GeneratedWikiSidebarFolder>& folders() const { return folders_; }

private:
    QTemporaryDir dir_;
    QList<GeneratedWikiSidebarFolder> folders_;
};

// "source->target:weight" per edge, pages named by file name.
inline std::vector<std::string> edgeSummary(const SecondBrainGraph& graph)
{
    std::vector<std::string> lines;
    for (const auto& edge : graph.edges) {
        const QString line = QFileInfo(edge.sourceID).completeBaseName() + QStringLiteral("->")
            + QFileInfo(edge.targetID).completeBaseName() + u':' + QString::number(edge.weight);
        lines.push_back(line.toStdString());
    }
    return lines;
}

// "file:degree" per node (with " hub" for hubs), in the graph's order.
inline std::vector<std::string> nodeSummary(const SecondBrainGraph& graph)
{
    std::vector<std::string> lines;
    for (const auto& node : graph.nodes) {
        const QString line = QFileInfo(node.id).completeBaseName() + u':' + QString::number(node.degree)
            + (node.isHub ? QStringLiteral(" hub") : QString());
        lines.push_back(line.toStdString());
    }
    return lines;
}

} // namespace graphtest
