// Counting user-perceived characters of text that grows piece by piece.
#include "Support/GraphemeClusters.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(GraphemeClusters, RunningCountMatchesACountOfTheWholeText)
{
    // pieces as a model streams them, split inside characters
    const QList<QStringList> streams = {
        { QStringLiteral("abc"), QStringLiteral("def") },
        { QStringLiteral("cafe"), QStringLiteral("\u0301"), QStringLiteral(" au lait") }, // accent after its letter
        { QStringLiteral("\U0001F1E9"), QStringLiteral("\U0001F1EA"), QStringLiteral("\U0001F1EB"),
            QStringLiteral("\U0001F1F7") }, // two flags
        { QStringLiteral("\U0001F469"), QStringLiteral("\u200D"), QStringLiteral("\U0001F4BB"),
            QStringLiteral("!") }, // joined emoji
        { QStringLiteral("line\r"), QStringLiteral("\nnext") }, // CR LF is one
        { QStringLiteral("\u1100"), QStringLiteral("\u1161"), QStringLiteral("\u11A8") }, // jamo into one syllable
        { QString(), QStringLiteral("x"), QString() },
    };
    for (const auto& pieces : streams) {
        GraphemeClusters::RunningCount running;
        QString text;
        for (const auto& piece : pieces) {
            text += piece;
            EXPECT_EQ(running.update(text), GraphemeClusters::count(text))
                << pieces.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST(GraphemeClusters, RunningCountStartsOverAfterAReset)
{
    GraphemeClusters::RunningCount running;
    EXPECT_EQ(running.update(QStringLiteral("a long first output")), 19);
    running.reset();
    EXPECT_EQ(running.update(QStringLiteral("{}")), 2);
    // a shorter text than the one counted before is counted whole
    GraphemeClusters::RunningCount shrinking;
    shrinking.update(QStringLiteral("abcdef"));
    EXPECT_EQ(shrinking.update(QStringLiteral("ab")), 2);
}
