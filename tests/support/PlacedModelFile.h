#pragma once
// A model file put in place as a checked download leaves it: its bytes and the digest recorded
// beside it, so that the model code trusts it without a download.
#include "Cleanup/ModelFileVerifier.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline bool placeModelFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return false;
    }
    file.close();
    ModelFileVerifier::recordDigest(
        path, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    return true;
}
