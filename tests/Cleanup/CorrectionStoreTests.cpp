// The correction store: parsing both drafts, persisting only the drafts, appending a learned pair.
#include "Cleanup/CorrectionStore.h"

#include "Support/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Pairs = QList<MisheardReplacement>;

// The bytes are read as UTF-8, so accented letters in the narrow literals reach the store as the
// intended characters.
MisheardReplacement pair(const char* wrong, const char* right)
{
    return { QString::fromUtf8(wrong), QString::fromUtf8(right) };
}

} // namespace

TEST(CorrectionStore, ParsesMisheardLines)
{
    struct Case {
        const char* name;
        QString draft;
        Pairs expected;
    };
    // In the first case the blank line, "foo" without an arrow, "x -> y -> z" with two arrows and
    // " -> bar" with an empty left side are skipped, and the second "Jon -> John" is dropped as a
    // duplicate. Blanks around a side are trimmed. In "a --> b" the arrow is the last dash with
    // the angle bracket, which leaves "a -" on the left.
    const Case cases[] = {
        { "kept, skipped and duplicate lines",
            QStringLiteral("Jon -> John\n\n  acme->ACME  \nfoo\nx -> y -> z\n -> bar\nJon -> John"),
            { pair("Jon", "John"), pair("acme", "ACME") } },
        { "empty sides", QStringLiteral("a ->\n-> b\n->"), {} },
        { "double dash", QStringLiteral("a --> b"), { pair("a -", "b") } },
        { "case counts", QStringLiteral("teh -> the\nTeh -> the"), { pair("teh", "the"), pair("Teh", "the") } },
        { "every line break separates",
            QStringLiteral("a->1\rb->2\u000Bc->3\u000Cd->4\u0085e->5\u2028f->6\u2029g->7\r\nh->8"),
            { pair("a", "1"), pair("b", "2"), pair("c", "3"), pair("d", "4"), pair("e", "5"), pair("f", "6"),
                pair("g", "7"), pair("h", "8") } },
        { "canonically equivalent duplicates", QStringLiteral("caf\u00E9 -> Café\ncafe\u0301 -> Café"),
            { pair("café", "Café") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorrectionStore::parseCommonlyMisheard(c.draft), c.expected);
    }
}

TEST(CorrectionStore, ParsesPreferredLines)
{
    // Trimming comes before the duplicate check, so the indented "Kubernetes" is a repeat, while
    // the lower-case spelling is an entry of its own.
    EXPECT_EQ(
        CorrectionStore::parsePreferredTranscriptions(QStringLiteral("\r\nKubernetes\r\n  Kubernetes \nkubernetes")),
        (QStringList { QStringLiteral("Kubernetes"), QStringLiteral("kubernetes") }));
    // A hash sign starts no comment. The two encodings of "Zöe" count as one word and the first
    // one met is kept, here the one with the combining mark.
    EXPECT_EQ(CorrectionStore::parsePreferredTranscriptions(
                  QStringLiteral("Acme\nACME\n\n# not a comment\nZo\u0308e\nZ\u00F6e")),
        (QStringList { QStringLiteral("Acme"), QStringLiteral("ACME"), QStringLiteral("# not a comment"),
            QStringLiteral("Zo\u0308e") }));
    EXPECT_TRUE(CorrectionStore::parsePreferredTranscriptions(QString()).isEmpty());
}

TEST(CorrectionStore, StartsFromTheStoredDraftsAndPersistsOnlyDrafts)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    {
        // The store lives in its own block and the test keeps no reference to its UserDefaults, so
        // what is read after the block has come through the file.
        CorrectionStore fresh(std::make_shared<UserDefaults>(file));
        EXPECT_TRUE(fresh.preferredTranscriptionsDraft().isEmpty());
        EXPECT_TRUE(fresh.commonlyMisheardDraft().isEmpty());
        EXPECT_TRUE(fresh.preferredTranscriptions().isEmpty());
        EXPECT_TRUE(fresh.commonlyMisheard().isEmpty());
        EXPECT_TRUE(fresh.preferredOCRCustomWords().isEmpty());
        int listChanged = 0;
        // Counts changes of the preferred list alone: one text is set, and the later update of the
        // misheard draft must not raise this signal.
        QObject::connect(&fresh, &CorrectionStore::preferredTranscriptionsChanged, [&] { ++listChanged; });
        fresh.setPreferredTranscriptionsText(QStringLiteral("Saffel\n\nVornt"));
        fresh.updateCommonlyMisheard(QStringLiteral("vorn -> Vornt\nbroken line"));
        EXPECT_EQ(listChanged, 1);
    }
    auto defaults = std::make_shared<UserDefaults>(file);
    // Two keys, one for each draft: the parsed lists are not stored but made again from the text,
    // so they cannot disagree with it.
    EXPECT_EQ(defaults->keys().size(), 2);
    EXPECT_EQ(defaults->string(QStringLiteral("preferredTranscriptionsDraft")), QStringLiteral("Saffel\n\nVornt"));
    // The draft is kept as typed, including a line the parser skips, so an unfinished entry
    // survives a restart.
    EXPECT_EQ(defaults->string(QStringLiteral("commonlyMisheardDraft")), QStringLiteral("vorn -> Vornt\nbroken line"));
    CorrectionStore reread(defaults);
    EXPECT_EQ(reread.preferredTranscriptionsText(), QStringLiteral("Saffel\n\nVornt"));
    EXPECT_EQ(reread.preferredOCRCustomWords(), (QStringList { QStringLiteral("Saffel"), QStringLiteral("Vornt") }));
    EXPECT_EQ(reread.commonlyMisheard(), Pairs { pair("vorn", "Vornt") });
    EXPECT_EQ(reread.commonlyMisheardText(), QStringLiteral("vorn -> Vornt\nbroken line"));
}

TEST(CorrectionStore, AppendsOnePairPerLine)
{
    auto defaults = std::make_shared<UserDefaults>();
    CorrectionStore store(defaults);
    store.appendCommonlyMisheard(pair("teh", "the"));
    // The first pair gets no line break before it, and none is left after the last pair.
    EXPECT_EQ(store.commonlyMisheardDraft(), QStringLiteral("teh -> the"));
    store.appendCommonlyMisheard(pair("recieve", "receive"));
    EXPECT_EQ(store.commonlyMisheardDraft(), QStringLiteral("teh -> the\nrecieve -> receive"));
    EXPECT_EQ(store.commonlyMisheard(), (Pairs { pair("teh", "the"), pair("recieve", "receive") }));
    EXPECT_EQ(defaults->string(QStringLiteral("commonlyMisheardDraft")), store.commonlyMisheardDraft());

    // This draft already ends in a line break, so the next pair follows it directly instead of
    // after a blank line. "Teh" is no repeat of "teh", because case counts.
    store.updateCommonlyMisheard(QStringLiteral("teh -> the\n"));
    store.appendCommonlyMisheard(pair("Teh", "the"));
    EXPECT_EQ(store.commonlyMisheardDraft(), QStringLiteral("teh -> the\nTeh -> the"));
}

TEST(CorrectionStore, AppendIgnoresKnownPairsAndEmptySides)
{
    auto defaults = std::make_shared<UserDefaults>();
    CorrectionStore store(defaults);
    store.updateCommonlyMisheard(QStringLiteral("caf\u00E9 -> cafe"));
    // Removing the stored key makes a write visible: if an ignored append saved even the unchanged
    // draft, the key would be back.
    defaults->remove(QStringLiteral("commonlyMisheardDraft"));
    int changed = 0;
    QObject::connect(&store, &CorrectionStore::commonlyMisheardDraftChanged, [&] { ++changed; });
    // The known pair, the same pair with a combining accent, an empty left side and an empty right
    // side: none of them may change the draft or raise the signal.
    for (const auto& p : { pair("caf\u00E9", "cafe"), pair("cafe\u0301", "cafe"), pair("", "x"), pair("x", "") }) {
        store.appendCommonlyMisheard(p);
    }
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(defaults->contains(QStringLiteral("commonlyMisheardDraft")));
    EXPECT_EQ(store.commonlyMisheardDraft(), QStringLiteral("caf\u00E9 -> cafe"));

    // blanks are not empty for the store: the line is written, the parser skips it
    store.appendCommonlyMisheard(pair(" ", "x"));
    // The blank left side and the blank before the arrow make the two spaces at the start of the
    // new line.
    EXPECT_EQ(store.commonlyMisheardDraft(), QStringLiteral("caf\u00E9 -> cafe\n  -> x"));
    EXPECT_EQ(store.commonlyMisheard().size(), 1);
    // a pair holding the separator is written each time and never listed
    store.appendCommonlyMisheard(pair("a->b", "c"));
    store.appendCommonlyMisheard(pair("a->b", "c"));
    // The line "a->b -> c" holds two arrows, so it is skipped like "x -> y -> z" above. The pair
    // never becomes a known one, and the second append writes it again.
    EXPECT_EQ(store.commonlyMisheardDraft().count(QStringLiteral("a->b -> c")), 2);
    EXPECT_EQ(store.commonlyMisheard().size(), 1);
}
