#pragma once
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// Where model files come from: the model hub's base address and, optionally, a catalog override
// file that replaces the download address, digest or size of individual catalog entries. Both
// come from the environment, so that development and tests can point every model manager at
// local files or a server on 127.0.0.1:
//
//   VORNTSAFFEL_MODEL_HUB_URL        base address of the hub (default "https://huggingface.co")
//   VORNTSAFFEL_MODEL_CATALOG_FILE   path of a JSON file of entry overrides:
//       { "<model id>": { "url": "...", "fileName": "...", "sha256": "...", "byteCount": 123,
//                         "contextSize": 4096 }, ... }
//
// The model id is the identifier the manager uses for the entry (the raw value of its kind). A
// relative "url" is resolved against the hub's base address; absent fields keep the catalog's
// value. An unreadable override file is ignored.
struct ModelHubEndpoint {
    static constexpr const char* hubAddressVariable = "VORNTSAFFEL_MODEL_HUB_URL";
    static constexpr const char* catalogFileVariable = "VORNTSAFFEL_MODEL_CATALOG_FILE";
    static QString defaultHubAddress() { return QStringLiteral("https://huggingface.co"); }

    struct EntryOverride {
        std::optional<QString> url;
        // the name of the file inside the model's folder (speech models)
        std::optional<QString> fileName;
        std::optional<QString> sha256;
        std::optional<qint64> byteCount;
        // the context a language model is loaded with (tokens)
        std::optional<int> contextSize;
    };

    // The hub's base address without a trailing slash.
    QString hubAddress = defaultHubAddress();
    // Empty: no overrides.
    QString catalogOverrideFile;

    static ModelHubEndpoint fromEnvironment();

    // The base address followed by `path` (which begins with a slash).
    QString address(const QString& path) const;
    // The override of one entry, read from the override file on each call.
    std::optional<EntryOverride> entryOverride(const QString& modelID) const;
};
