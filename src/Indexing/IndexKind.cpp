#include "Indexing/IndexKind.h"

#include "Indexing/WikiKindSpec.h"
#include "Indexing/WikiKindStore.h"

QList<IndexKind> IndexKind::allCases()
{
    QList<IndexKind> kinds;
    for (const WikiKindSpec& spec : WikiKindStore::shared()->allKinds()) {
        kinds.append(IndexKind(spec.slug));
    }
    return kinds;
}

WikiKindSpec IndexKind::spec() const
{
    return WikiKindStore::shared()->spec(rawValue);
}

QString IndexKind::displayName() const
{
    return spec().displayName;
}

QString IndexKind::iconSystemName() const
{
    return spec().iconSystemName;
}

std::optional<IndexKind> IndexKind::fromJson(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    return IndexKind(value.toString());
}
