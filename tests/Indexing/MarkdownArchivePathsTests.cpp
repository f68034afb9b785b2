// The one slug rule of the archive's file names.
#include "Indexing/MarkdownArchivePaths.h"

#include "Support/GraphemeClusters.h"

#include <gtest/gtest.h>

TEST(MarkdownArchivePaths, SlugRuleTable)
{
    // 59 letters, a space and "b" make a slug of 61 characters, "aaa…a-b". The cut to 60 drops the
    // "b" and leaves the hyphen as the last character, so edge hyphens are stripped before the cut
    // and not after it.
    const QString sixtyWithHyphen = QString(59, QLatin1Char('a')) + QStringLiteral(" b");
    const struct {
        const char* label;
        QString in;
        QString out;
    } cases[] = {
        { "mixed case and punctuation", QStringLiteral("Weekly Sync: Q3 Plans!"),
            QStringLiteral("weekly-sync-q3-plans") },
        { "letters outside ASCII", QStringLiteral("Café Zoë"), QStringLiteral("café-zoë") },
        { "combining marks and other digits stay", QStringLiteral("Cafe\u0301 \u0663"),
            QStringLiteral("cafe\u0301-\u0663") },
        { "underscore", QStringLiteral("_"), QStringLiteral("untitled") },
        { "underscore between words", QStringLiteral("snake_case name"), QStringLiteral("snake-case-name") },
        { "emoji of several scalars", QStringLiteral("Launch \U0001F469\u200D\U0001F680 Day"),
            QStringLiteral("launch-day") },
        { "only punctuation", QStringLiteral("?!…—***"), QStringLiteral("untitled") },
        { "empty", QString(), QStringLiteral("untitled") },
        { "surrounding separators", QStringLiteral("  --\"Bram Ostel\"--  "), QStringLiteral("bram-ostel") },
        { "existing hyphen runs", QStringLiteral("a---b"), QStringLiteral("a-b") },
        { "cut whose 60th character is a hyphen", sixtyWithHyphen, QString(59, QLatin1Char('a')) + QLatin1Char('-') },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkdownArchivePaths::slugForIndexEntry(c.in), c.out) << c.label;
    }
}

TEST(MarkdownArchivePaths, CutsToSixtyUserPerceivedCharacters)
{
    // each "e" + combining accent is one character of two scalars
    QString accented;
    // Builds 70 user-perceived characters, 140 UTF-16 units, so that a cut counted in units and
    // one counted in clusters give different results.
    for (int i = 0; i < 70; ++i) {
        accented += QStringLiteral("e\u0301");
    }
    const QString slug = MarkdownArchivePaths::slugForIndexEntry(accented);
    // 60 clusters of two units each are 120 units. A cut by units would keep 60 of them, which is
    // 30 clusters, and the two checks together rule that out.
    EXPECT_EQ(GraphemeClusters::count(slug), 60);
    EXPECT_EQ(slug.size(), 120);
}

TEST(MarkdownArchivePaths, ASecondApplicationChangesNothing)
{
    // The 70 letters cover the cut: the first pass shortens them to 60, and the second must find
    // nothing left to shorten.
    for (const QString& text : { QStringLiteral("Weekly Sync: Q3 Plans!"), QStringLiteral("Café Zoë"),
             QStringLiteral("x"), QString(70, QLatin1Char('z')) }) {
        const QString slug = MarkdownArchivePaths::slugForIndexEntry(text);
        EXPECT_EQ(MarkdownArchivePaths::slugForIndexEntry(slug), slug) << text.toStdString();
    }
    // except a cut slug ending in "-", which loses that hyphen
    const QString cut = MarkdownArchivePaths::slugForIndexEntry(QString(59, QLatin1Char('a')) + QStringLiteral(" b"));
    // The second pass sees the hyphen at the edge of its input and strips it like any surrounding
    // separator, so 60 characters become 59.
    EXPECT_EQ(MarkdownArchivePaths::slugForIndexEntry(cut), QString(59, QLatin1Char('a')));
}
