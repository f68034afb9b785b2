/*
 * Checks the JSON form of PasteTargetApplication, a bundle identifier with a display name: what it
 * writes, that this reads back as an equal value, and which input is turned down.
 */
#include "Input/PasteTargetApplication.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

TEST(PasteTargetApplication, WritesBothKeysBundleIdentifierFirst)
{
    const PasteTargetApplication app { QStringLiteral("gedit"), QStringLiteral("Text Editor") };
    // QJsonObject keeps its keys sorted, so "bundleIdentifier" comes before "displayName" whatever
    // the order of insertion.
    EXPECT_EQ(QJsonDocument(app.toJson()).toJson(QJsonDocument::Compact),
        QByteArray(R"({"bundleIdentifier":"gedit","displayName":"Text Editor"})"));
    EXPECT_EQ(PasteTargetApplication::fromJson(app.toJson()), app);
    EXPECT_EQ(app.id(), QStringLiteral("gedit"));
}

TEST(PasteTargetApplication, DecodingNeedsBothKeysAsStrings)
{
    const char* invalid[] = {
        R"({"bundleIdentifier":"gedit"})",
        R"({"displayName":"Text Editor"})",
        R"({"bundleIdentifier":7,"displayName":"Text Editor"})",
        R"({"bundleIdentifier":"gedit","displayName":null})",
        R"(["gedit","Text Editor"])",
    };
    for (const char* text : invalid) {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        // An array document has to be wrapped as an array: object() on it would give an empty
        // object, and the last case would only test missing keys.
        const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        EXPECT_EQ(PasteTargetApplication::fromJson(value), std::nullopt) << text;
    }
    // Unknown keys such as "more" are ignored, not rejected.
    const auto extra = PasteTargetApplication::fromJson(
        QJsonDocument::fromJson(R"({"bundleIdentifier":"a","displayName":"b","more":1})").object());
    EXPECT_EQ(extra, (PasteTargetApplication { QStringLiteral("a"), QStringLiteral("b") }));
}
