#pragma once
#include <QByteArrayView>
#include <QString>

// FNV-1a, 64 bits: the stable identifier and content hash of the archive.
struct Fnv1a {
    static constexpr quint64 offsetBasis = 0xcbf29ce484222325ULL;
    static constexpr quint64 prime = 0x100000001b3ULL;

    static quint64 hash(QByteArrayView bytes);
    // The hash of the text's UTF-8 bytes as 16 lower-case hexadecimal digits.
    static QString hexDigest(const QString& text);
};
