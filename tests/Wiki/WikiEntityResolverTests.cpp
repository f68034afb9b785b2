// Name folding, edit distance over user-perceived characters, and the three resolution passes.
#include "Wiki/WikiEntityResolver.h"

#include <gtest/gtest.h>

using Resolution = WikiEntityResolver::Resolution;
using Snapshot = WikiEntityResolver::Snapshot;

// Normalized names are what resolution compares, so a change to these rules changes which pages
// count as the same entity.
TEST(WikiEntityResolver, NormalizeFoldsCaseAccentsAndSeparators)
{
    // A run of separators gives one space and none at the ends: ", " in the first case becomes a
    // single space and the final ". " disappears. Composed and decomposed accents give the same
    // result, digits of other scripts are kept, and a name of punctuation alone ends up empty.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        { QStringLiteral("  Bramwick-Ostel, Inc. "), QStringLiteral("bramwick ostel inc") },
        { QStringLiteral("Ålesund/Oslo"), QStringLiteral("alesund oslo") },
        { QStringLiteral("Émile"), QStringLiteral("emile") },
        { QStringLiteral("e\u0301mile"), QStringLiteral("emile") },
        { QStringLiteral("line\nbreak"), QStringLiteral("line break") },
        // a tab and a no-break space are whitespace that stays inside its piece
        { QStringLiteral("a\tb c\u00a0d"), QStringLiteral("a\tb c\u00a0d") },
        { QStringLiteral("R2-D2 ٣"), QStringLiteral("r2 d2 ٣") },
        { QStringLiteral("?!...---"), QString() },
        { QString(), QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WikiEntityResolver::normalize(c.in), c.out) << c.in.toStdString();
    }
}

TEST(WikiEntityResolver, EditDistanceCountsUserPerceivedCharacters)
{
    // Worked cases: "kitten" to "sitting" replaces k and e and adds g, which makes 3; "flaw" to
    // "lawn" drops f and adds n, which makes 2. In the café pair the two spellings of é are equal,
    // so only the final s counts. Counting code units would charge for the combining accent as
    // well.
    const struct {
        QString a;
        QString b;
        int distance;
    } cases[] = {
        { QString(), QStringLiteral("abc"), 3 },
        { QStringLiteral("abc"), QString(), 3 },
        { QStringLiteral("kitten"), QStringLiteral("sitting"), 3 },
        { QStringLiteral("same"), QStringLiteral("same"), 0 },
        { QStringLiteral("e\u0301"), QStringLiteral("\u00e9"), 0 },
        { QStringLiteral("caf\u00e9s"), QStringLiteral("cafe\u0301"), 1 },
        // an emoji with a skin-tone modifier is one character
        { QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("\U0001F44D"), 1 },
        { QStringLiteral("flaw"), QStringLiteral("lawn"), 2 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WikiEntityResolver::editDistance(c.a, c.b), c.distance)
            << c.a.toStdString() << " / " << c.b.toStdString();
    }
}

TEST(WikiEntityResolver, ResolvesThroughTheThreePasses)
{
    // Each entry is a canonical name with its aliases. "bram" equals an alias of the first entry,
    // so the exact pass settles it before the token pass can bring in Bram Vale, which holds the
    // same word.
    const Snapshot bram { { QStringLiteral("Bram Ostel"), { QStringLiteral("Bram") } },
        { QStringLiteral("Bram Vale"), {} } };
    // Without the alias no entry equals "Bram", and its one token lies in both names, so the
    // answer is a tie.
    const Snapshot bramNoAlias { { QStringLiteral("Bram Ostel"), {} }, { QStringLiteral("Bram Vale"), {} } };
    const Snapshot valmera { { QStringLiteral("Valmera Labs"), {} } };
    const Snapshot quelto { { QStringLiteral("Quelto"), {} } };
    // "Valmera Lab" is one edit away from this alias, so a distance pass that looked at aliases
    // would wrongly return Quelto.
    const Snapshot queltoAlias { { QStringLiteral("Quelto"), { QStringLiteral("Valmera Labs") } } };
    // Both names fold to "emile durand". The unaccented one comes first in the expected tie
    // because e (U+0065) sorts before É (U+00C9).
    const Snapshot emile { { QStringLiteral("\u00c9mile Durand"), {} }, { QStringLiteral("emile durand"), {} } };
    // Tokens are compared as whole words and in both directions: the entry's words may lie inside
    // the name, as in "Valmera Labs GmbH", or the name's inside the entry's. "Lab" is not "Labs",
    // so "Valmera Lab" gets past that pass and matches by distance. "Quelt" is also one edit from
    // its entry but too short for that pass.
    const struct {
        const char* label;
        QString name;
        Snapshot snapshot;
        Resolution expected;
    } cases[] = {
        { "alias, exact pass", QStringLiteral("bram"), bram, Resolution::match(QStringLiteral("Bram Ostel")) },
        { "alias token set inside the name", QStringLiteral("Bram Q"), bram,
            Resolution::match(QStringLiteral("Bram Ostel")) },
        { "two canonical names share the token", QStringLiteral("Bram"), bramNoAlias,
            Resolution::ambiguous({ QStringLiteral("Bram Ostel"), QStringLiteral("Bram Vale") }) },
        { "edit distance 1", QStringLiteral("Valmera Lab"), valmera,
            Resolution::match(QStringLiteral("Valmera Labs")) },
        { "five characters never reach the distance pass", QStringLiteral("Quelt"), quelto, Resolution::noMatch() },
        { "aliases take no part in the distance pass", QStringLiteral("Valmera Lab"), queltoAlias,
            Resolution::noMatch() },
        { "case and accent twins are both exact", QStringLiteral("Emile Durand"), emile,
            Resolution::ambiguous({ QStringLiteral("emile durand"), QStringLiteral("\u00c9mile Durand") }) },
        { "punctuation only", QStringLiteral("?!"), bram, Resolution::noMatch() },
        { "empty", QString(), bram, Resolution::noMatch() },
        { "canonical name inside a longer name", QStringLiteral("Valmera Labs GmbH"), valmera,
            Resolution::match(QStringLiteral("Valmera Labs")) },
        { "nothing fits", QStringLiteral("Orrin Tack"), bram, Resolution::noMatch() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WikiEntityResolver::resolve(c.name, c.snapshot), c.expected) << c.label;
    }
}

TEST(WikiEntityResolver, AnAmbiguousExactPassIsFinal)
{
    // "Bram" is exact for both; the token pass would also list both, but an exact tie must not
    // fall through to a later pass that might single one out.
    const Snapshot snapshot { { QStringLiteral("Bram"), {} }, { QStringLiteral("Ostel"), { QStringLiteral("bram") } },
        { QStringLiteral("Bram Ostel Vale"), {} } };
    // One entry is hit by its canonical name and the other by its alias; both count equally as
    // exact. "Bram Ostel Vale" merely contains the word and must not join the tie.
    EXPECT_EQ(WikiEntityResolver::resolve(QStringLiteral("BRAM"), snapshot),
        Resolution::ambiguous({ QStringLiteral("Bram"), QStringLiteral("Ostel") }));
}

TEST(WikiEntityResolver, SortsAmbiguousNamesByCodePoint)
{
    // upper-case ASCII before lower case, and a character beyond the basic plane after U+FFxx
    const Snapshot snapshot { { QStringLiteral("zed \U0001F600"), { QStringLiteral("x") } },
        { QStringLiteral("zed \uff21"), { QStringLiteral("x") } }, { QStringLiteral("Zed"), { QStringLiteral("x") } } };
    // All three share the alias "x", so the order is the only thing tested. Plain UTF-16
    // comparison would put the emoji before U+FF21, because its first surrogate, 0xD83D, is the
    // smaller unit.
    EXPECT_EQ(WikiEntityResolver::resolve(QStringLiteral("x"), snapshot).candidates(),
        (QStringList { QStringLiteral("Zed"), QStringLiteral("zed \uff21"), QStringLiteral("zed \U0001F600") }));
}

// A length gap is a lower bound for the distance, so a gap above two can rule out an entry without
// computing anything: "valmerra" has 8 characters and "valmera labs" 12, at least 4 edits. The
// doubled r also keeps the token pass from matching.
TEST(WikiEntityResolver, DistancePassNeedsLengthsWithinTwo)
{
    // "valmera" vs "valmera labs": distance 5 and length gap 5 -> nothing
    EXPECT_TRUE(WikiEntityResolver::resolve(QStringLiteral("Valmerra"),
        { { QStringLiteral("Valmera Labs"),
            {} } }).isNoMatch());
    // two transpositions-as-substitutions at equal length: distance 2 -> match
    EXPECT_EQ(WikiEntityResolver::resolve(QStringLiteral("Halmera Labz"), { { QStringLiteral("Valmera Labs"), {} } }),
        Resolution::match(QStringLiteral("Valmera Labs")));
    // Three letters differ here, V to H, a to x and s to z, which is one more than the pass
    // accepts.
    EXPECT_TRUE(WikiEntityResolver::resolve(QStringLiteral("Hxlmera Labz"),
        { { QStringLiteral("Valmera Labs"),
            {} } }).isNoMatch());
}

TEST(WikiEntityResolver, ABoundedDistanceIsExactWithinTheBound)
{
    // "kitten" and "sitting" are 3 apart, so a bound of 3 sits right on the limit and 2 just below
    // it. The decomposed accents make 2 substitutions, again exactly the bound.
    const struct {
        const char* a;
        const char* b;
        int bound;
    } cases[] = { { "kitten", "sitting", 3 }, { "kitten", "sitting", 2 }, { "abc", "xyz", 0 },
        { "re\u0301sume\u0301", "resume", 2 }, { "same", "same", 0 }, { "", "four", 1 } };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        const int exact = WikiEntityResolver::editDistance(a, b);
        const int bounded = WikiEntityResolver::editDistance(a, b, c.bound);
        if (exact <= c.bound) {
            EXPECT_EQ(bounded, exact) << c.a << " / " << c.b;
        } else {
            // Beyond the bound the result only says "too far". Its size is not fixed, so callers
            // may compare it with the bound but must not use it as a distance.
            EXPECT_GT(bounded, c.bound) << c.a << " / " << c.b;
        }
    }
    // the prepared snapshot answers as the snapshot does
    const WikiEntityResolver::Snapshot snapshot { { QStringLiteral("Bramwick Ostel"), { QStringLiteral("Bram") } },
        { QStringLiteral("Valmera Labs"), {} } };
    const auto prepared = WikiEntityResolver::prepare(snapshot);
    // The names reach each outcome in turn: an exact alias, a distance of one, a token inside a
    // canonical name, no match and an empty name. A prepared form that loses data for one pass
    // shows up as a difference.
    for (const char* name : { "bram", "Bramwick Ostell", "Valmera", "Nobody", "" }) {
        EXPECT_EQ(WikiEntityResolver::resolve(QLatin1String(name), prepared),
            WikiEntityResolver::resolve(QLatin1String(name), snapshot))
            << name;
    }
}
