/*
 * Builds download addresses from a base taken from the environment and looks up per-model
 * replacements in a JSON file. fromEnvironment fills the two fields that address and entryOverride
 * later read, and an override url that starts with a slash goes back through address. Unset
 * variables and unusable files lead to defaults or an empty result, not an error.
 */
#include "Support/ModelHubEndpoint.h"

#include <QFile>
#include <QJsonDocument>

ModelHubEndpoint ModelHubEndpoint::fromEnvironment()
{
    ModelHubEndpoint endpoint;
    const QString hub = qEnvironmentVariable(hubAddressVariable).trimmed();
    if (!hub.isEmpty()) {
        endpoint.hubAddress = hub;
    }
    while (endpoint.hubAddress.endsWith(QLatin1Char('/'))) {
        endpoint.hubAddress.chop(1);
    }
    endpoint.catalogOverrideFile = qEnvironmentVariable(catalogFileVariable).trimmed();
    return endpoint;
}

QString ModelHubEndpoint::address(const QString& path) const
{
    // hubAddress is a public field that can be set without fromEnvironment, so the trimming is
    // repeated here on a copy.
    QString base = hubAddress;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + path;
}

std::optional<ModelHubEndpoint::EntryOverride> ModelHubEndpoint::entryOverride(const QString& modelID) const
{
    if (catalogOverrideFile.isEmpty()) {
        return std::nullopt;
    }
    QFile file(catalogOverrideFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that fails to parse gives a null document, which is no object and ends here too.
    if (!document.isObject() || !document.object().value(modelID).isObject()) {
        return std::nullopt;
    }
    const QJsonObject entry = document.object().value(modelID).toObject();
    EntryOverride result;
    // A field of the wrong JSON type is skipped like an absent one.
    if (entry.value(QLatin1String("url")).isString()) {
        QString url = entry.value(QLatin1String("url")).toString();
        if (url.startsWith(QLatin1Char('/'))) {
            url = address(url);
        }
        result.url = url;
    }
    if (entry.value(QLatin1String("fileName")).isString()) {
        result.fileName = entry.value(QLatin1String("fileName")).toString();
    }
    if (entry.value(QLatin1String("sha256")).isString()) {
        result.sha256 = entry.value(QLatin1String("sha256")).toString().toLower();
    }
    if (entry.value(QLatin1String("byteCount")).isDouble()) {
        result.byteCount = qint64(entry.value(QLatin1String("byteCount")).toDouble());
    }
    if (entry.value(QLatin1String("contextSize")).isDouble()) {
        result.contextSize = entry.value(QLatin1String("contextSize")).toInt();
    }
    return result;
}
