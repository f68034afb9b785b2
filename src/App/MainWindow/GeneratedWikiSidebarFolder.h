#pragma once
#include "App/MainWindow/GeneratedWikiSidebarItem.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

// One folder of generated pages ("meetings", "people", …) with its title, icon and pages in
// display order. Its identity is the slug. A value; any thread.
struct GeneratedWikiSidebarFolder {
    QString slug;
    QString title;
    QString iconSystemName;
    QList<GeneratedWikiSidebarItem> items;

    const QString& id() const { return slug; }

    friend bool operator==(const GeneratedWikiSidebarFolder&, const GeneratedWikiSidebarFolder&) = default;
    friend size_t qHash(const GeneratedWikiSidebarFolder& folder, size_t seed = 0)
    {
        return qHashMulti(seed, folder.slug, folder.title, folder.iconSystemName,
            qHashRange(folder.items.begin(), folder.items.end()));
    }
};
