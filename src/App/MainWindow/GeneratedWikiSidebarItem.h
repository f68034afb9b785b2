#pragma once
#include <QHashFunctions>
#include <QString>

// One generated page in a sidebar folder: its title, its type key ("meeting_overview", …) and
// its file, which is its identity. A value; any thread.
struct GeneratedWikiSidebarItem {
    QString title;
    QString type;
    QString fileURL;

    const QString& id() const { return fileURL; }

    friend bool operator==(const GeneratedWikiSidebarItem&, const GeneratedWikiSidebarItem&) = default;
    friend size_t qHash(const GeneratedWikiSidebarItem& item, size_t seed = 0)
    {
        return qHashMulti(seed, item.title, item.type, item.fileURL);
    }
};
