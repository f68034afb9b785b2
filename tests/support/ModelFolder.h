#pragma once
// A models folder for the local-model service in a temporary directory, with a catalog override
// file that gives a kind a local file's size and digest.
#include "Cleanup/TextCleanupManager.h"
#include "Support/ModelHubEndpoint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline QString sha256Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A temporary models folder, a catalog override file and a hub address.
struct ModelFolder {
    QTemporaryDir dir;
    QJsonObject overrides;
    // the context size given to pinned kinds (0: the catalog's)
    int contextSize = 0;

    QString modelsDirectory() const { return dir.path() + QStringLiteral("/models"); }
    QString overrideFile() const { return dir.path() + QStringLiteral("/catalog.json"); }

    // Gives `kind` the size and digest of `content` (and optionally a download address).
    void pin(LocalCleanupModelKind kind, const QByteArray& content, const QString& url = {})
    {
        QJsonObject entry { { QStringLiteral("sha256"), sha256Of(content) },
            { QStringLiteral("byteCount"), double(content.size()) } };
        if (!url.isEmpty()) {
            entry.insert(QStringLiteral("url"), url);
        }
        if (contextSize > 0) {
            entry.insert(QStringLiteral("contextSize"), contextSize);
        }
        overrides.insert(rawValue(kind), entry);
        QFile file(overrideFile());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(overrides).toJson());
    }

    // Places `content` as the kind's model file and pins it.
    QString place(LocalCleanupModelKind kind, const QByteArray& content)
    {
        pin(kind, content);
        QDir().mkpath(modelsDirectory());
        const QString path
            = modelsDirectory() + QLatin1Char('/') + TextCleanupManager::cleanupModels()[qsizetype(kind)].fileName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    ModelHubEndpoint hub(const QString& address = QStringLiteral("http://127.0.0.1:9")) const
    {
        return ModelHubEndpoint { address, overrideFile() };
    }
};
