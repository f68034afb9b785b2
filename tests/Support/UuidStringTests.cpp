/*
 * Pins down the text form of UUIDs: make() gives distinct upper-case texts, and parse() takes
 * either letter case but no other spelling.
 */
#include "Support/UuidString.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(UuidString, MakesCanonicalUpperCaseText)
{
    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = UuidString::make();
    EXPECT_TRUE(canonical.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, UuidString::make());
    EXPECT_EQ(UuidString::from(*UuidString::parse(a)), a);
}

TEST(UuidString, ParseAcceptsOnlyTheCanonicalForm)
{
    EXPECT_TRUE(UuidString::parse(u"3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    EXPECT_TRUE(UuidString::parse(u"00000000-0000-0000-0000-000000000000"));
    // The last two miss the form only in the final group: 11 digits instead of 12, and a twelfth
    // character that is not hexadecimal.
    for (const char16_t* bad : { u"", u"not-a-uuid", u"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}",
             u"3F2504E0-4F89-11D3-9A0C-0305E82C330", u"3F2504E0-4F89-11D3-9A0C-0305E82C330G" }) {
        EXPECT_FALSE(UuidString::parse(bad)) << QString::fromUtf16(bad).toStdString();
    }
}
