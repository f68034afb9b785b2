// Lenient reading of single values of the local model's JSON replies.
#include "Indexing/MeetingCardJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonValue parsed(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("{\"v\": ") + json + "}").object().value(QStringLiteral("v"));
}

} // namespace

TEST(MeetingCardJSON, StringReadsTextNumbersAndBooleans)
{
    const struct {
        const char* json;
        const char* text;
    } cases[] = {{"\"  Bram Ostel \\n\"", "Bram Ostel"}, {"3", "3"}, {"-2.5", "-2.5"}, {"true", "1"}, {"false", "0"},
                 {"null", ""}, {"[\"a\"]", ""}, {"{\"name\": \"a\"}", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingCardJSON::string(parsed(c.json)), QLatin1String(c.text)) << c.json;
    }
    EXPECT_EQ(MeetingCardJSON::string(QJsonObject().value(QStringLiteral("missing"))), QString());
}

TEST(MeetingCardJSON, StringListReadsEachElement)
{
    const struct {
        const char* json;
        QStringList list;
    } cases[] = {
        {R"([" a ", "", "  ", 4, true, null, ["x"], {"name": " Bram "}, {"name": "", "text": "t"}, {"value": "v"}, {"name": 3}, {}])",
         {QStringLiteral("a"), QStringLiteral("4"), QStringLiteral("1"), QStringLiteral(" Bram "), QStringLiteral("t"), QStringLiteral("v")}},
        {R"("a single text")", {}},
        {R"({"name": "x"})", {}},
        {"null", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingCardJSON::stringList(parsed(c.json)), c.list) << c.json;
    }
}
