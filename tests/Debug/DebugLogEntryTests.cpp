/*
 * Checks how one log entry becomes JSON text and is read back. The cases take an entry from make()
 * or from literal JSON, pass it through parse() and compare fields or whole entries. The sensitive
 * mark is tested apart because equality leaves it out.
 */
#include "Debug/DebugLogEntry.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.constData();
    // Text that fails to parse, or holds no object, yields an empty object, so the caller goes on
    // with missing members.
    return document.object();
}

} // namespace

TEST(DebugLogEntry, JsonRoundTripKeepsEveryStoredField)
{
    const QString awkward
        = QStringLiteral("quote \" backslash \\ slash / tab\t cr\r nul\u0000 bell\x07 \u2028 \U0001F600");
    for (const DebugLogCategory category : allCases<DebugLogCategory>()) {
        SCOPED_TRACE(rawValue(category).toStdString());
        DebugLogEntry entry = DebugLogEntry::make(category, awkward);
        // This lies 366 days and 1.999 s before 2001, so the stored number is negative, about
        // -31622401.999, and its last millisecond has to survive.
        entry.timestamp = QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 1), Qt::UTC); // before 2001

        const auto back = DebugLogEntry::fromJson(parse(entry.toJson()));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, entry);
        EXPECT_EQ(back->message, awkward);
        EXPECT_EQ(back->timestamp, entry.timestamp);
    }
}

TEST(DebugLogEntry, TimestampIsSecondsSince2001WithFraction)
{
    DebugLogEntry entry = DebugLogEntry::make(DebugLogCategory::model, QStringLiteral("m"));
    entry.timestamp = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 250), Qt::UTC);

    const QJsonObject object = parse(entry.toJson()).toObject();
    // One whole day is 86400 s, and 00:00:01.250 adds 1.25.
    EXPECT_DOUBLE_EQ(object.value(QLatin1String("timestamp")).toDouble(), 86'401.25);
}

TEST(DebugLogEntry, EqualityIgnoresTheSensitiveMark)
{
    const DebugLogEntry plain = DebugLogEntry::make(DebugLogCategory::ocr, QStringLiteral("m"));
    // The copy keeps the id, which equality does compare, so the mark is the one difference.
    DebugLogEntry marked = plain;
    marked.sensitive = true;
    EXPECT_EQ(plain, marked);

    DebugLogEntry other = plain;
    other.message = QStringLiteral("n");
    EXPECT_NE(plain, other);
    EXPECT_NE(plain, DebugLogEntry::make(DebugLogCategory::ocr, QStringLiteral("m"))) << "fresh id each time";
}

TEST(DebugLogEntry, ReaderAcceptsLowerCaseIdAndExtraMembers)
{
    const auto entry = DebugLogEntry::fromJson(parse(
        R"({"extra":true,"message":"","category":"Cleanup","timestamp":0,"id":"abcdef01-2345-6789-abcd-ef0123456789"})"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->id, QUuid::fromString(QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789")));
    // Timestamp 0 is the reference date itself.
    EXPECT_EQ(entry->timestamp, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(entry->sensitive);
}
