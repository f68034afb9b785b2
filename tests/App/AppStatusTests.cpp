/*
 * Holds the statuses and their display texts to a two-way mapping: rawValue gives the text,
 * fromRawValue leads back from it, and the declaration order pairs the two lists.
 */
#include "App/AppStatus.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(AppStatus, RawValuesAreTheStatusTextsInDeclarationOrder)
{
    const auto cases = allCases<AppStatus>();
    const std::array<AppStatus, 6> order { AppStatus::ready, AppStatus::loading, AppStatus::recording,
        AppStatus::transcribing, AppStatus::cleaningUp, AppStatus::error };
    EXPECT_EQ(cases, order);
    const QStringList texts { QStringLiteral("Ready"), QStringLiteral("Loading model..."),
        QStringLiteral("Recording..."), QStringLiteral("Transcribing..."), QStringLiteral("Cleaning up..."),
        QStringLiteral("Error") };
    // Both lists are read at the same index, so a new status needs its text added at the matching
    // place.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), texts[qsizetype(i)]);
        EXPECT_EQ(fromRawValue<AppStatus>(texts[qsizetype(i)]), cases[i]);
    }
    EXPECT_EQ(rawValue(AppStatus::ready).size(), 5);
    EXPECT_EQ(rawValue(AppStatus::error).size(), 5);
}

TEST(AppStatus, ParsingIsExactAndCaseSensitive)
{
    // Near misses give no status: other case, a leading space, one ellipsis character instead of
    // three dots, a cut text, a null string.
    for (const QString& text : { QStringLiteral("ready"), QStringLiteral("READY"), QStringLiteral(" Ready"),
             QStringLiteral("Recording\u2026"), QStringLiteral("Loading model"), QString() }) {
        EXPECT_FALSE(fromRawValue<AppStatus>(text).has_value()) << text.toStdString();
    }
}
