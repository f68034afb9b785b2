/*
 * Tests a word diff that refines some replaced words letter by letter, and the text rendered from
 * its segments. Fixed cases spell out the expected segments, while generated pairs check a general
 * property: dropping one kind of change must give back the letters of the other side. Further
 * tests use the counters under Testing to see whether a table was built or a result computed.
 * Segment equality ignores spacing, so the tests compare printed descriptions wherever spaces
 * matter.
 */
#include "Lab/TranscriptionLabTextDiff.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Segment = TranscriptionLabTextDiffSegment;
using Kind = TranscriptionLabTextDiffSegment::Kind;

Segment u(const QString& text, bool space)
{
    return { Kind::unchanged, text, space };
}
Segment ins(const QString& text, bool space)
{
    return { Kind::inserted, text, space };
}
Segment rem(const QString& text, bool space)
{
    return { Kind::removed, text, space };
}

// The segments with their spaces, which equality leaves out.
QString described(const QList<Segment>& segments)
{
    QStringList parts;
    for (const auto& s : segments) {
        // Writes "=" for unchanged, "+" for inserted and "-" for removed, then "_" if a space goes
        // before the segment. Thus =_'qu' is an unchanged "qu" that starts a new word.
        const char* kind = s.kind == Kind::unchanged ? "=" : s.kind == Kind::inserted ? "+" : "-";
        parts << QStringLiteral("%1%2'%3'").arg(QLatin1String(kind), s.needsLeadingSpace ? u"_" : u"", s.text);
    }
    return parts.join(QLatin1Char(' '));
}

// Every token of one side, read off the segments of the given kinds, letter runs glued together.
QString sideLetters(const QList<Segment>& segments, Kind other)
{
    // The parameter names the kind to leave out: without the inserted segments the old text
    // remains, without the removed ones the new text.
    QString letters;
    for (const auto& s : segments) {
        if (s.kind != other) {
            letters += s.text;
        }
    }
    // A segment can hold several words joined by spaces, as in 'brown fox', so the spaces go
    // before the comparison with lettersOf.
    letters.remove(QLatin1Char(' '));
    // Unchanged words carry the old text's composition, which can differ from the new text's.
    // Normalizing both sides makes them comparable.
    return letters.normalized(QString::NormalizationForm_C);
}

QString lettersOf(const QString& text)
{
    QString letters;
    for (const QChar c : text) {
        if (!c.isSpace()) {
            letters += c;
        }
    }
    return letters.normalized(QString::NormalizationForm_C);
}

} // namespace

TEST(TranscriptionLabTextDiff, TheEdgeCases)
{
    // The same word with a single accented letter and with a plain letter plus a combining accent.
    // As plain QStrings the two are unequal.
    const QString nfc = QStringLiteral("caf\u00E9");
    const QString nfd = QStringLiteral("cafe\u0301");
    // Two code points, a hand and a skin tone, that are seen as one character. A diff by code
    // point would share the hand between two tones and split the emoji.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    struct Case {
        const char* name;
        QString oldText;
        QString newText;
        QString segments;
        QString rendered;
    };
    // In the first case "quick" and "quack" share letters, so the pair is split into 'qu', 'i'
    // against 'a', and 'ck'. Only the piece that begins the word carries the space. The rendered
    // text shows removed and inserted letters side by side, hence "quiack". A pair such as "b" and
    // "c" has nothing in common and stays as two whole words with a space between them.
    const Case cases[] = {
        { "a replaced word is refined letter by letter", QStringLiteral("the quick brown fox"),
            QStringLiteral("the quack brown fox"), QStringLiteral("='the' =_'qu' -'i' +'a' ='ck' =_'brown fox'"),
            QStringLiteral("the quiack brown fox") },
        { "two blank texts give nothing", QStringLiteral(" \n"), QStringLiteral("\t"), QString(), QString() },
        { "everything inserted into an empty text", QString(), QStringLiteral("a  b\nc"), QStringLiteral("+'a b c'"),
            QStringLiteral("a b c") },
        { "identical texts are one unchanged run", QStringLiteral("one\ttwo\r\n three"),
            QStringLiteral("one two three"), QStringLiteral("='one two three'"), QStringLiteral("one two three") },
        { "words without a common letter stay whole", QStringLiteral("a b"), QStringLiteral("a c"),
            QStringLiteral("='a' -_'b' +_'c'"), QStringLiteral("a b c") },
        { "an inserted letter inside the first word", QStringLiteral("cat"), QStringLiteral("cart"),
            QStringLiteral("='ca' +'r' ='t'"), QStringLiteral("cart") },
        { "two removed words are not refined", QStringLiteral("big red"), QStringLiteral("bed"),
            QStringLiteral("-'big red' +_'bed'"), QStringLiteral("big red bed") },
        { "a tie removes first", QStringLiteral("x y"), QStringLiteral("y x"), QStringLiteral("-'x' =_'y' +_'x'"),
            QStringLiteral("x y x") },
        { "canonically equal words are unchanged in the old form", nfc + QStringLiteral(" noir"),
            nfd + QStringLiteral(" noir"), QStringLiteral("='%1 noir'").arg(nfc), nfc + QStringLiteral(" noir") },
        { "an emoji with a skin tone is one letter", QStringLiteral("a") + thumbs, QStringLiteral("b") + thumbs,
            QStringLiteral("-'a' +'b' ='%1'").arg(thumbs), QStringLiteral("ab") + thumbs },
        { "emoji differing in skin tone share no letter", thumbs, QStringLiteral("\U0001F44D\U0001F3FE"),
            QStringLiteral("-'%1' +_'\U0001F44D\U0001F3FE'").arg(thumbs),
            thumbs + QStringLiteral(" \U0001F44D\U0001F3FE") },
        { "a no-break space splits tokens", QStringLiteral("one\u00A0two"), QStringLiteral("one two"),
            QStringLiteral("='one two'"), QStringLiteral("one two") },
        { "an insertion before a removal stays at word level", QStringLiteral("p q"), QStringLiteral("r q"),
            QStringLiteral("-'p' +_'r' =_'q'"), QStringLiteral("p r q") },
        { "punctuation and case count", QStringLiteral("Word,"), QStringLiteral("word"),
            QStringLiteral("-'W' +'w' ='ord' -','"), QStringLiteral("Wword,") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = TranscriptionLabTextDiff::segments(c.oldText, c.newText);
        // Comparing descriptions and not segments also checks the spaces and the exact
        // composition, both of which segment equality ignores.
        EXPECT_EQ(described(segments), c.segments);
        EXPECT_EQ(TranscriptionLabTextDiff::renderedText(segments), c.rendered);
    }
}

TEST(TranscriptionLabTextDiff, SegmentEqualityIgnoresTheSpaceAndTheComposition)
{
    EXPECT_EQ(u(QStringLiteral("caf\u00E9"), true), u(QStringLiteral("cafe\u0301"), false));
    // The kind and the letter case do count, so equal text alone does not make two segments equal.
    EXPECT_NE(u(QStringLiteral("a"), false), ins(QStringLiteral("a"), false));
    EXPECT_NE(rem(QStringLiteral("a"), false), rem(QStringLiteral("A"), false));
}

namespace {

// Random dictations over a small vocabulary (so words repeat and share letters), separated by
// assorted white space; the new text is either unrelated or the old one with a few edits.
struct TextPairs {
    // The fixed seed repeats the same pairs on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random { 20261217 };
    const QStringList words { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("ba"), QStringLiteral("cab"),
        QStringLiteral("bad"), QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301"), QStringLiteral("x"),
        QStringLiteral("dab,") };
    const QStringList spaces { QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\n"), QStringLiteral("\t"),
        QStringLiteral("\u00A0") };

    // Gives 0 to n - 1, both included, so n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    QStringList tokens()
    {
        QStringList list;
        // Yields 0 to 11 words. The empty list matters because it produces blank texts.
        for (int i = below(12); i > 0; --i) {
            list << words[below(int(words.size()))];
        }
        return list;
    }

    QString join(const QStringList& tokens)
    {
        // One text in three starts with white space, and each word is followed by some, so leading
        // and trailing spaces are covered too.
        QString text = below(3) == 0 ? spaces[below(int(spaces.size()))] : QString();
        for (const auto& token : tokens) {
            text += token + spaces[below(int(spaces.size()))];
        }
        return text;
    }

    std::pair<QString, QString> next()
    {
        const QStringList old = tokens();
        QStringList changed = below(2) == 0 ? tokens() : old;
        // Makes up to two edits and stops early if a removal empties the list, since below would
        // then be called with 0.
        for (int edits = below(3); edits > 0 && !changed.isEmpty(); --edits) {
            const int at = below(int(changed.size()));
            switch (below(3)) {
            case 0:
                changed[at] = words[below(int(words.size()))];
                break;
            case 1:
                changed.removeAt(at);
                break;
            default:
                changed.insert(at, words[below(int(words.size()))]);
            }
        }
        // Both sides get their own random separators, so even equal word lists usually differ in
        // white space. Braces evaluate from left to right, which keeps the order of the random
        // draws fixed.
        return { join(old), join(changed) };
    }
};

} // namespace

TEST(TranscriptionLabTextDiff, EverySideReadsBackFromTheSegments)
{
    TextPairs pairs;
    for (int n = 0; n < 500; ++n) {
        const auto [oldText, newText] = pairs.next();
        SCOPED_TRACE(QStringLiteral("'%1' -> '%2'").arg(oldText, newText).toStdString());
        // Goes past the cache, so both calls for a pair really compute a result and the second
        // cannot just return the first.
        const auto segments = TranscriptionLabTextDiff::Testing::uncachedSegments(oldText, newText, true);
        EXPECT_EQ(sideLetters(segments, Kind::inserted), lettersOf(oldText));
        EXPECT_EQ(sideLetters(segments, Kind::removed), lettersOf(newText));
        for (const auto& s : segments) {
            EXPECT_FALSE(s.text.isEmpty());
        }
        if (!segments.isEmpty()) {
            // A space before the first segment would make the rendered text start with a blank.
            EXPECT_FALSE(segments.first().needsLeadingSpace);
        }
        const auto unmatched = TranscriptionLabTextDiff::Testing::uncachedSegments(oldText, newText, false);
        // The last argument may change how the result is reached but not the result, including its
        // spaces.
        EXPECT_EQ(described(segments), described(unmatched));
    }
}

TEST(TranscriptionLabTextDiff, APairOverTheCapGivesNoSegmentsWithoutBuildingTheTable)
{
    QStringList oldWords;
    QStringList newWords;
    for (int i = 0; i < 2100; ++i) {
        oldWords << QStringLiteral("old%1").arg(i);
        newWords << QStringLiteral("new%1").arg(i);
    }
    const auto cellsBefore = TranscriptionLabTextDiff::Testing::tableCells();
    // No word occurs on both sides, so 2100 by 2100 words would mean 4,410,000 pairs. The empty
    // list is also what two blank texts give, so the result alone does not tell the two apart.
    EXPECT_TRUE(TranscriptionLabTextDiff::segments(oldWords.join(u' '), newWords.join(u' ')).isEmpty());
    EXPECT_EQ(TranscriptionLabTextDiff::Testing::tableCells(), cellsBefore);

    // The same length with a long equal beginning fits once that beginning is matched.
    QStringList edited = oldWords;
    // The first 1500 words are equal, which leaves 600 on each side, or 360,000 pairs.
    edited[1500] = QStringLiteral("xyz");
    const auto segments = TranscriptionLabTextDiff::segments(oldWords.join(u' '), edited.join(u' '));
    // An unchanged run, the removed word, the inserted word and another unchanged run. "old1500"
    // and "xyz" share no letter, so they are not refined into smaller pieces.
    ASSERT_EQ(segments.size(), 4);
    EXPECT_EQ(segments[1], rem(QStringLiteral("old1500"), true));
    EXPECT_EQ(segments[2], ins(QStringLiteral("xyz"), true));
}

TEST(TranscriptionLabTextDiff, ARepeatedRequestIsAnsweredFromTheCache)
{
    // Removes results left by earlier tests in the same process, which could otherwise answer the
    // first request and leave the counter unchanged.
    TranscriptionLabTextDiff::Testing::clearCache();
    const auto before = TranscriptionLabTextDiff::Testing::computations();
    const auto first
        = TranscriptionLabTextDiff::segments(QStringLiteral("cached words here"), QStringLiteral("cached word here"));
    const auto again
        = TranscriptionLabTextDiff::segments(QStringLiteral("cached words here"), QStringLiteral("cached word here"));
    EXPECT_EQ(TranscriptionLabTextDiff::Testing::computations(), before + 1);
    EXPECT_EQ(described(first), described(again));
    TranscriptionLabTextDiff::segments(QStringLiteral("cached words here"), QStringLiteral("other"));
    // Only the new text differs from the cached request, so a cache that looked at the old text
    // alone would fail here.
    EXPECT_EQ(TranscriptionLabTextDiff::Testing::computations(), before + 2);
}
