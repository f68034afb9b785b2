/*
 * Folds bytes one by one into a wrapping 64-bit hash.
 */
#include "Support/Fnv1a.h"

quint64 Fnv1a::hash(QByteArrayView bytes)
{
    quint64 h = offsetBasis;
    for (char c : bytes) {
        // quint8 first: a negative char would be sign-extended into the upper bits.
        h ^= quint64(quint8(c));
        h *= prime;
    }
    return h;
}

QString Fnv1a::hexDigest(const QString& text)
{
    return QStringLiteral("%1").arg(hash(text.toUtf8()), 16, 16, QLatin1Char('0'));
}
