/*
 * Checks the 64-bit FNV-1a hash and its text form, 16 lower-case hex digits, against known digests
 * and over a run of short inputs.
 */
#include "Support/Fnv1a.h"

#include <gtest/gtest.h>

TEST(Fnv1a, HexDigestMatchesPublishedVectors)
{
    // Reference values of 64-bit FNV-1a.
    const struct {
        QString text;
        const char* digest;
    } cases[] = {
        { QString(), "cbf29ce484222325" },
        { QStringLiteral("a"), "af63dc4c8601ec8c" },
        { QStringLiteral("foobar"), "85944171f73967e8" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fnv1a::hexDigest(c.text), QLatin1String(c.digest)) << c.text.toStdString();
    }
}

TEST(Fnv1a, HashesUtf8BytesAndKeepsLeadingZeros)
{
    // Five characters but seven UTF-8 bytes, as ü and ß take two each, so hashing UTF-16 units
    // would give another digest.
    const QString text = QStringLiteral("Grüße");
    EXPECT_EQ(Fnv1a::hexDigest(text), QStringLiteral("%1").arg(Fnv1a::hash(text.toUtf8()), 16, 16, QLatin1Char('0')));
    // Many inputs, so that a digest with a small top digit would show up as too short if zeros
    // were dropped.
    for (int i = 0; i < 200; ++i) {
        const QString digest = Fnv1a::hexDigest(QString::number(i));
        ASSERT_EQ(digest.size(), 16);
        ASSERT_EQ(digest, digest.toLower());
    }
}
