/*
 * Looks kinds up in the shared WikiKindStore: `allCases` wraps the slug of each registered spec,
 * while the name and icon getters fetch the whole spec through `kindSpec` and return one field.
 */
#include "Indexing/IndexKind.h"

#include "Indexing/WikiKindSpec.h"
#include "Indexing/WikiKindStore.h"

QList<IndexKind> IndexKind::allCases()
{
    QList<IndexKind> kinds;
    for (const WikiKindSpec& kindSpec : WikiKindStore::shared()->allKinds()) {
        kinds.append(IndexKind(kindSpec.slug));
    }
    return kinds;
}

WikiKindSpec IndexKind::kindSpec() const
{
    return WikiKindStore::shared()->kindSpec(rawValue);
}

QString IndexKind::displayName() const
{
    return kindSpec().displayName;
}

QString IndexKind::iconSystemName() const
{
    return kindSpec().iconSystemName;
}

std::optional<IndexKind> IndexKind::fromJson(const QJsonValue& value)
{
    // Only the JSON type is tested; an empty string passes.
    if (!value.isString()) {
        return std::nullopt;
    }
    return IndexKind(value.toString());
}
