/*
 * Saves and reloads model states as files named by a digest of their key. write() puts a fixed
 * header before the state and then prunes the folder; read() checks that header field by field
 * before it returns the state. Both rely on keyDigest() and on the same header layout, so a change
 * to either must be made on both sides.
 */
#include "Cleanup/PromptStateCache.h"

#include "Support/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// The length in front keeps the boundaries apart: "ab" then "c" hashes differently from "a" then
// "bc". Its fixed byte order makes the digest the same on every platform.
void addKeyPart(QCryptographicHash& hash, const QByteArray& part)
{
    const quint64 length = qToLittleEndian(quint64(part.size()));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
    hash.addData(part);
}

quint32 stateChecksum(const QByteArray& state)
{
    uLong crc = crc32_z(0L, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(state.constData()), z_size_t(state.size()));
    return quint32(crc);
}

} // namespace

PromptStateCache::PromptStateCache(QString folder)
    : folder_(std::move(folder))
{
}

// The order and encoding of the parts belong to the file format: after a change here, states
// already saved are no longer found under their keys.
QByteArray PromptStateCache::keyDigest(const Key& key)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addKeyPart(hash, QByteArrayLiteral("vorntsaffel prompt state"));
    addKeyPart(hash, key.modelDigest.toUtf8());
    addKeyPart(hash, key.engineSignature.toUtf8());
    for (const auto& segment : key.prompt) {
        addKeyPart(hash, segment.markup ? QByteArrayLiteral("markup") : QByteArrayLiteral("text"));
        addKeyPart(hash, segment.text.toUtf8());
    }
    return hash.result();
}

QString PromptStateCache::path(const Key& key) const
{
    return folder_ + QLatin1Char('/') + QString::fromLatin1(keyDigest(key).toHex()) + QStringLiteral(".state");
}

std::expected<QByteArray, QString> PromptStateCache::read(const Key& key) const
{
    const QString file = path(key);
    if (!QFileInfo::exists(file)) {
        return std::unexpected(QStringLiteral("missing"));
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("unreadable"));
    }
    const QByteArray header = in.read(headerSize);
    if (header.size() < headerSize) {
        return std::unexpected(
            in.error() != QFileDevice::NoError ? QStringLiteral("unreadable") : QStringLiteral("truncated"));
    }
    if (std::memcmp(header.constData(), magic, sizeof magic) != 0) {
        return std::unexpected(QStringLiteral("damaged"));
    }
    // The file name already holds this digest; comparing the stored copy also catches a file that
    // was renamed or copied. Header offsets are 0 for the magic, 8 for the digest, 40 for the
    // length and 48 for the checksum, 52 bytes in all.
    if (header.mid(8, 32) != keyDigest(key)) {
        return std::unexpected(QStringLiteral("saved for another model, prompt or context"));
    }
    const quint64 length = qFromLittleEndian<quint64>(header.constData() + 40);
    const quint32 checksum = qFromLittleEndian<quint32>(header.constData() + 48);
    const qint64 available = in.size() - headerSize;
    // The negative case comes first because the cast would turn it into a huge number. Checking
    // the stored length against the real file size also means a corrupt length never sets the size
    // of the read below.
    if (available < 0 || quint64(available) < length) {
        return std::unexpected(QStringLiteral("truncated"));
    }
    if (quint64(available) > length) {
        return std::unexpected(QStringLiteral("damaged"));
    }
    QByteArray state = in.read(qint64(length));
    if (quint64(state.size()) != length) {
        return std::unexpected(
            in.error() != QFileDevice::NoError ? QStringLiteral("unreadable") : QStringLiteral("truncated"));
    }
    // Finds changed bytes in a state whose length is still right.
    if (stateChecksum(state) != checksum) {
        return std::unexpected(QStringLiteral("damaged"));
    }
    return state;
}

bool PromptStateCache::write(const Key& key, const QByteArray& state) const
{
    // An empty state is refused, and the folder is created on demand with owner-only access.
    if (!isEnabled() || state.isEmpty() || !AtomicFile::makeDirectories(folder_, AtomicFile::Access::ownerOnly)) {
        return false;
    }
    const QString file = path(key);
    QByteArray header(magic, sizeof magic);
    header += keyDigest(key);
    const quint64 length = qToLittleEndian(quint64(state.size()));
    header.append(reinterpret_cast<const char*>(&length), sizeof length);
    const quint32 checksum = qToLittleEndian(stateChecksum(state));
    header.append(reinterpret_cast<const char*>(&checksum), sizeof checksum);

    // (the prompt holds the user's corrections: the file is the user's alone)
    if (!AtomicFile::write(file, header + state, AtomicFile::Access::ownerOnly)) {
        return false;
    }

    // the newest few stay (another model or prompt may come back); older ones go
    QFileInfoList states = QDir(folder_).entryInfoList({ QStringLiteral("*.state") }, QDir::Files, QDir::Time);
    for (qsizetype i = 0; i < states.size(); ++i) {
        // The list is sorted newest first, so indexes 0 to 2 stay. The file just written is spared
        // wherever it sorts, for example when timestamps tie; at index 3 it stays as a fourth
        // file. A failed removal does not change the result, since the state is already saved.
        if (i >= keptFiles && states[i].absoluteFilePath() != QFileInfo(file).absoluteFilePath()) {
            QFile::remove(states[i].absoluteFilePath());
        }
    }
    return true;
}
