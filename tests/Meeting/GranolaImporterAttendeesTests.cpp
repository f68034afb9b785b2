/*
 * Feeds small JSON values to the functions that find the people of a meeting and checks the
 * records and names they give. extractAttendeeMetadata() walks a list of values in order and
 * builds cleaned records without repeats, while extractAttendees() takes a single people value and
 * lists names. The rules for cleaning addresses, names and domains are then checked on their own,
 * and the last test covers values that hold no people.
 */
#include "Meeting/GranolaImporter.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Record = GranolaImporter::GranolaAttendeeMetadata;

QJsonValue json(const char* text)
{
    // A QJsonDocument holds an array or an object, so the text is wrapped in a list to allow bare
    // values such as 5 or null. Text that does not parse comes out as Undefined.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// For a person known only by an address, the name is expected to repeat the cleaned address.
// Without an address the domain is nullopt, not an empty string.
Record record(const char* name, const char* email = "", std::optional<QString> domain = std::nullopt)
{
    return Record { QString::fromUtf8(name), QString::fromUtf8(email), std::move(domain) };
}

} // namespace

TEST(GranolaImporterAttendees, EdgeCases)
{
    const struct {
        const char* name;
        QList<const char*> values; // visited in order by the record walk; the first is "people"
        // Records are unique by address, or by name where there is no address. Ann alone, Ann with
        // an address and Annie with that address in capitals therefore give two records, and the
        // first name seen with the address wins.
        QList<Record> records;
        // Names keep an address as it was written, brackets and capitals included, apart from
        // outer spaces. The records hold it cleaned and in lower case.
        QStringList names;
    } cases[] = {
        { "a name and an address as strings", { R"(["Ann Lee", "Bob@Example.COM"])" },
            { record("Ann Lee"), record("bob@example.com", "bob@example.com", "example.com") },
            { "Ann Lee", "Bob@Example.COM" } },
        { "addresses are cleaned",
            { R"(["<ANN@EXAMPLE.COM>", "bob@example.com,", "carl@example.org;", "  dora@example.net  "])" },
            { record("ann@example.com", "ann@example.com", "example.com"),
                record("bob@example.com", "bob@example.com", "example.com"),
                record("carl@example.org", "carl@example.org", "example.org"),
                record("dora@example.net", "dora@example.net", "example.net") },
            { "<ANN@EXAMPLE.COM>", "bob@example.com,", "carl@example.org;", "dora@example.net" } },
        { "no dot or a space is no address",
            { R"([{"name": "Host", "email": "host@localhost"}, "ann lee@example.com"])" },
            { record("Host"), record("ann lee@example.com") }, { "Host", "ann lee@example.com" } },
        { "one record per address, first name kept; name alone is another key",
            { R"([{"name": "Ann"}, {"name": "Ann", "email": "ann@example.com"}, {"name": "Annie", "email": "ANN@example.com"}])" },
            { record("Ann"), record("Ann", "ann@example.com", "example.com") }, { "Ann", "Annie" } },
        { "a name object and an address", { R"([{"name": {"fullName": "Ann Lee"}, "email": "ann@example.com"}])" },
            { record("Ann Lee", "ann@example.com", "example.com") }, { "Ann Lee", "ann@example.com" } },
        { "details, person, name object", { R"([{"details": {"person": {"name": {"fullName": "Deep Person"}}}}])" },
            { record("Deep Person") }, { "Deep Person" } },
        { "the people object itself comes after its lists",
            { R"({"name": "Organiser", "attendees": ["Ann"], "invitees": [{"displayName": "Bob"}]})" },
            { record("Organiser"), record("Ann"), record("Bob") }, { "Ann", "Bob", "Organiser" } },
        { "line breaks become spaces; case differences listed once", { R"(["Ann\nLee", "ANN LEE", "ann lee"])" },
            { record("Ann Lee") }, { "Ann Lee" } },
        { "a value visited twice adds nothing",
            { R"([{"name": "Ann", "email": "ann@example.com"}])",
                R"({"detail_note": {"people": [{"name": "Ann", "email": "ann@example.com"}]}})" },
            { record("Ann", "ann@example.com", "example.com") }, { "Ann" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QJsonValue> values;
        for (const char* value : c.values) {
            values << json(value);
        }
        EXPECT_EQ(GranolaImporter::extractAttendeeMetadata(values), c.records);
        // Only the first value goes in here, whereas the record walk above gets them all.
        EXPECT_EQ(GranolaImporter::extractAttendees(values.first()), c.names);
    }
}

TEST(GranolaImporterAttendees, Cleaning)
{
    EXPECT_EQ(GranolaImporter::sanitizedEmail(QStringLiteral(" <Ann.Lee+x@Mail.Example.co.uk>; ")),
        QStringLiteral("ann.lee+x@mail.example.co.uk"));
    // These fail, in turn, for a domain without a dot, a doubled @, nothing before the @, a last
    // label of one letter, a space, and a line break with text after it.
    for (const char* notAnAddress : { "ann@example", "ann@@example.com", "@example.com", "ann@example.c",
             "ann@exa mple.com", "ann@example.com\nx" }) {
        SCOPED_TRACE(notAnAddress);
        EXPECT_EQ(GranolaImporter::sanitizedEmail(QString::fromUtf8(notAnAddress)), std::nullopt);
    }
    EXPECT_EQ(GranolaImporter::sanitizedEmail(std::nullopt), std::nullopt);
    // The carriage return and the line feed become one space each and are not merged, so two
    // remain between the letters.
    EXPECT_EQ(GranolaImporter::sanitizedPersonName(QStringLiteral(" a\r\nb ")), QStringLiteral("a  b"));
    EXPECT_EQ(GranolaImporter::sanitizedPersonName(QStringLiteral(" \n ")), std::nullopt);
    EXPECT_EQ(GranolaImporter::emailDomain(QStringLiteral("ann@Example.COM")), QStringLiteral("example.com"));
    // Leading @ signs are passed over and the next one splits the text, so a further @ stays in
    // the domain, as the next check shows. Whether the whole is a valid address is not tested by
    // this function.
    EXPECT_EQ(GranolaImporter::emailDomain(QStringLiteral("@@ann@b.c")), QStringLiteral("b.c"));
    EXPECT_EQ(GranolaImporter::emailDomain(QStringLiteral("a@b@c")), QStringLiteral("b@c"));
    EXPECT_EQ(GranolaImporter::emailDomain(QStringLiteral("ann")), std::nullopt);
    EXPECT_EQ(GranolaImporter::emailDomain(QStringLiteral("ann@")), std::nullopt);
}

TEST(GranolaImporterAttendees, NonPeopleValuesGiveNothing)
{
    for (const char* value : { "null", "5", "\"  \"", "true", "[]", "{}" }) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(GranolaImporter::extractAttendeeMetadata({ json(value) }).isEmpty());
    }
    // The same string inside a list does count as a person, as the first edge case shows.
    EXPECT_TRUE(GranolaImporter::extractAttendees(json("\"Ann\"")).isEmpty()) << "a bare string is no people value";
    EXPECT_TRUE(GranolaImporter::extractAttendees(QJsonValue(QJsonValue::Undefined)).isEmpty());
}
