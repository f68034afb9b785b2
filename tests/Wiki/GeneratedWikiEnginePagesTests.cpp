// The one page writer: the page format byte for byte, identifiers, protection of the user's
// edits across runs, one-line values, refusing to overwrite a page that is not UTF-8, and the
// change-log events of every write.
#include "Wiki/GeneratedWikiEngine.h"

#include "Wiki/GeneratedWikiPaths.h"
#include "WikiTestSupport.h"

#include <gtest/gtest.h>

using namespace wikitest;

namespace {

// Runs writePage() on pages in a temporary archive and compares the resulting files and change-log
// events with expected text. A page's header stores the hash of its last body; on the next run
// that hash and the user_edited flag decide whether the new body replaces the old one or is only
// logged as a proposal. The helpers supply one person page with a variable summary, so a test can
// write, change the file as a user would, and write again. Time comes from archive.now, which
// starts at 2026-07-16 09:30 UTC and moves when a test advances it.
struct GeneratedWikiEnginePages : ::testing::Test {
    // events() reads the log of 2026-07-16. Where a day is taken in local time, a zone ten hours
    // behind UTC would put 09:30 on 15 July.
    ScopedEnvironment zone { "TZ", "UTC" };
    Archive archive;
    GeneratedWikiEngine engine { nullptr, archive.root(), LocalCleanupModelKind::qwen35_2b_q4_k_m };

    QString bramURL() const
    {
        return GeneratedWikiPaths::pageURL(archive.root(), QStringLiteral("people"), QStringLiteral("Bramwick Ostel"));
    }
    static GeneratedWikiEngine::Frontmatter bramExtra()
    {
        // The page shows description before roles, so the extra keys come out in key order and not
        // in the order given here.
        return { { QStringLiteral("roles"), QStringLiteral("Head of pricing, Organizer") },
            { QStringLiteral("description"), QStringLiteral("Runs pricing at Valmera Labs.") } };
    }
    static QString bramBody(const QString& summary = QStringLiteral("Runs pricing at Valmera Labs."))
    {
        // The blank lines at both ends and the spaces after the link give the writer something to
        // trim; generatedBody below is what remains.
        return QStringLiteral("\n\n# Bramwick Ostel\n\n## Summary\n%1\n\n## Mentions\n- [[Weekly Sync]]   \n\n")
            .arg(summary);
    }
    void writeBram(const QString& summary = QStringLiteral("Runs pricing at Valmera Labs."))
    {
        ASSERT_TRUE(engine.writePage(
            bramURL(), QStringLiteral("person"), QStringLiteral("Bramwick Ostel"), bramExtra(), bramBody(summary)));
    }
    // The page file with its body replaced, as the user's editor leaves it.
    void editBody(const QString& url, const QString& newBody)
    {
        const QString text = readText(url);
        // The opening --- has no line feed before it, so the first match is the closing fence. The
        // searched text is 5 characters long, and adding 5 keeps the whole fence in the left part.
        // The header with its stored hash stays untouched, which is what lets the engine detect
        // the edit.
        const qsizetype end = text.indexOf(QStringLiteral("\n---\n")) + 5;
        writeBytes(url, (text.left(end) + QStringLiteral("\n") + newBody).toUtf8());
    }
    std::vector<VorntSaffelHistoryEvent> events() const { return archive.events(QStringLiteral("2026-07-16")); }
};

// The body as stored and hashed: no blank lines in front and exactly one line feed at the end. A
// hash over another form would not match the header.
const QString generatedBody = QStringLiteral(
    "# Bramwick Ostel\n\n## Summary\nRuns pricing at Valmera Labs.\n\n## Mentions\n- [[Weekly Sync]]\n");

} // namespace

TEST_F(GeneratedWikiEnginePages, StableHashMatchesTheKnownValues)
{
    // Pages store these hashes and later runs compare against them. If the function changed,
    // existing pages that nobody touched would count as edited and stop taking new text.
    EXPECT_EQ(GeneratedWikiEngine::stableHash(QString()), QStringLiteral("cbf29ce484222325"));
    EXPECT_EQ(GeneratedWikiEngine::stableHash(QStringLiteral("abc")), QStringLiteral("e71fa2190541574b"));
    // The same prompt hash is expected in the page header and in the event metadata below, so a
    // change to the prompt text has to be carried into those expectations too.
    EXPECT_EQ(GeneratedWikiEngine::promptScopeText().size(), 335);
    EXPECT_EQ(
        GeneratedWikiEngine::stableHash(GeneratedWikiEngine::promptScopeText()), QStringLiteral("a577579b4bdcb5bf"));
}

TEST_F(GeneratedWikiEnginePages, FirstPersonPageMatchesTheFormatByteForByte)
{
    writeBram();
    const QString expected = QStringLiteral("---\n"
                                            "type: person\n"
                                            "page_id: \"vqw_b36d474b66c48806\"\n"
                                            "entity_id: \"vqw_b36d474b66c48806\"\n"
                                            "name: \"Bramwick Ostel\"\n"
                                            "updated_at: 2026-07-16T09:30:00Z\n"
                                            "user_edited: false\n"
                                            "pending_generated_update: false\n"
                                            "last_generated_body_hash: \"%1\"\n"
                                            "generated_by_model: \"qwen35_2b_q4_k_m\"\n"
                                            "generation_model_kind: \"qwen35_2b_q4_k_m\"\n"
                                            "generation_model_display: \"Qwen 3.5 2B\"\n"
                                            "generation_schema_version: \"2nd-brain.v2\"\n"
                                            "generation_prompt_name: \"Extract meeting intelligence\"\n"
                                            "generation_prompt_version: \"2026-07-16.entities-topics-claims.v8\"\n"
                                            "generation_prompt_hash: \"a577579b4bdcb5bf\"\n"
                                            "generation_prompt_hash_scope: \"template_only_no_source_text\"\n"
                                            "description: \"Runs pricing at Valmera Labs.\"\n"
                                            "roles: \"Head of pricing, Organizer\"\n"
                                            "---\n"
                                            "\n")
                                 .arg(GeneratedWikiEngine::stableHash(generatedBody))
        + generatedBody;
    EXPECT_EQ(readText(bramURL()), expected);

    const auto logged = events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].operation, QStringLiteral("generate_2nd_brain_page"));
    EXPECT_EQ(logged[0].summary, QStringLiteral("Generated 2vo Vorez page for Bramwick Ostel."));
    EXPECT_EQ(logged[0].relativePath, QStringLiteral("wikis/people/bramwick-ostel.md"));
    EXPECT_EQ(logged[0].actor, VorntSaffelHistoryActor::vorntSaffel);
    // No file existed before, so there is nothing to hash. The after hash covers the whole page
    // including its header, whereas body_hash in the metadata covers the body only.
    EXPECT_FALSE(logged[0].beforeHash.has_value());
    EXPECT_EQ(logged[0].afterHash, GeneratedWikiEngine::stableHash(expected));
    const QMap<QString, QString> metadata {
        { QStringLiteral("page_type"), QStringLiteral("person") },
        { QStringLiteral("page_name"), QStringLiteral("Bramwick Ostel") },
        { QStringLiteral("model_kind"), QStringLiteral("qwen35_2b_q4_k_m") },
        { QStringLiteral("model_display"), QStringLiteral("Qwen 3.5 2B") },
        { QStringLiteral("generation_schema_version"), QStringLiteral("2nd-brain.v2") },
        { QStringLiteral("generation_prompt_name"), QStringLiteral("Extract meeting intelligence") },
        { QStringLiteral("generation_prompt_version"), QStringLiteral("2026-07-16.entities-topics-claims.v8") },
        { QStringLiteral("generation_prompt_hash"), QStringLiteral("a577579b4bdcb5bf") },
        { QStringLiteral("generation_prompt_hash_scope"), QStringLiteral("template_only_no_source_text") },
        { QStringLiteral("user_edited"), QStringLiteral("false") },
        { QStringLiteral("body_hash"), GeneratedWikiEngine::stableHash(generatedBody) },
    };
    EXPECT_EQ(logged[0].metadata, metadata);
}

TEST_F(GeneratedWikiEnginePages, ProposalTextUsesIdentifiersWithoutTheFolder)
{
    // This call has no page URL, so the folder cannot enter the identifier: the same person gets
    // vqw_74744a3050b7fb33 here and vqw_b36d474b66c48806 in the file. Time and body hash are
    // written as passed in, the hash here simply being h.
    const QString proposal = engine.frontmatterWrappedText(QStringLiteral("person"), QStringLiteral("Bramwick Ostel"),
        bramExtra(), generatedBody, QStringLiteral("2026-07-16T09:30:00Z"), QStringLiteral("h"));
    EXPECT_TRUE(
        proposal.startsWith(QStringLiteral("---\ntype: person\npage_id: \"vqw_74744a3050b7fb33\"\n"
                                           "entity_id: \"vqw_74744a3050b7fb33\"\nname: \"Bramwick Ostel\"\n"
                                           "updated_at: 2026-07-16T09:30:00Z\nuser_edited: false\n"
                                           "pending_generated_update: false\nlast_generated_body_hash: \"h\"\n")));
    EXPECT_TRUE(proposal.endsWith(QStringLiteral("roles: \"Head of pricing, Organizer\"\n---\n\n") + generatedBody));
    EXPECT_FALSE(proposal.contains(QStringLiteral("pending_generated_body_hash")));
}

TEST_F(GeneratedWikiEnginePages, KeepsChangedIdentifiersAndAddsMissingOnes)
{
    writeBram();
    QString text = readText(bramURL());
    // Only the identifier differs; the body still matches its stored hash, so the next write is an
    // ordinary update that has to carry the changed page_id over.
    writeBytes(bramURL(),
        text.replace(QStringLiteral("page_id: \"vqw_b36d474b66c48806\""), QStringLiteral("page_id: \"mine\""))
            .toUtf8());
    writeBram(QStringLiteral("Now runs sales."));
    EXPECT_TRUE(
        readText(bramURL()).contains(QStringLiteral("page_id: \"mine\"\nentity_id: \"vqw_b36d474b66c48806\"\n")));

    // a hand-written page without identifiers or hash gets computed ones and the generated body
    const QString url
        = GeneratedWikiPaths::pageURL(archive.root(), QStringLiteral("topics"), QStringLiteral("Pricing"));
    // No header means no stored hash and no edited flag, so the page does not count as edited and
    // its text gives way.
    writeBytes(url, "my own notes\n");
    ASSERT_TRUE(
        engine.writePage(url, QStringLiteral("topic"), QStringLiteral("Pricing"), {}, QStringLiteral("# Pricing\n")));
    const QString topic = readText(url);
    // The identifier is vqw_ followed by the hash of type, name and folder joined by bars, for
    // this page topic|Pricing|topics.
    EXPECT_TRUE(topic.contains(
        QStringLiteral("page_id: \"vqw_") + GeneratedWikiEngine::stableHash(QStringLiteral("topic|Pricing|topics"))));
    EXPECT_FALSE(topic.contains(QStringLiteral("entity_id")));
    EXPECT_TRUE(topic.endsWith(QStringLiteral("---\n\n# Pricing\n")));
}

TEST_F(GeneratedWikiEnginePages, EntityIdentifierOnlyForThePersonCompanyAndConceptTypes)
{
    // The type decides and its case matters: Person with a capital gets no entity_id.
    const struct {
        const char* type;
        bool hasEntityID;
    } cases[] = { { "person", true }, { "company", true }, { "concept", true }, { "Person", false }, { "topic", false },
        { "claim", false }, { "meeting_overview", false } };
    for (const auto& c : cases) {
        const QString url = archive.path(QStringLiteral("wikis/x/%1.md").arg(QLatin1String(c.type)));
        ASSERT_TRUE(engine.writePage(url, QLatin1String(c.type), QStringLiteral("N"), {}, QStringLiteral("b")));
        EXPECT_EQ(readText(url).contains(QStringLiteral("\nentity_id: ")), c.hasEntityID) << c.type;
    }
}

TEST_F(GeneratedWikiEnginePages, ThreeRunsAfterOneUserEditKeepTheUsersBody)
{
    writeBram();
    const QString userBody = QStringLiteral("# Bramwick Ostel\n\nMy own notes about Bram.\n");
    // These extra blank lines are trimmed before hashing, so the hash stored later is that of
    // userBody without them.
    editBody(bramURL(), QStringLiteral("\n") + userBody + QStringLiteral("\n\n"));

    for (int run = 1; run <= 3; ++run) {
        archive.now = archive.now.addSecs(60);
        // In run 1 the body differs from its stored hash, which reveals the edit. The header then
        // gets the hash of the user's own body, so from run 2 on the hashes agree and only
        // user_edited: true still protects the page. Dropping the flag between runs would let the
        // second run overwrite the notes.
        writeBram(QStringLiteral("Generated summary %1.").arg(run));
        const QString text = readText(bramURL());
        const auto page = GeneratedWikiPaths::parsePage(text, bramURL());
        EXPECT_EQ(page.body + QLatin1Char('\n'), userBody) << "run " << run;
        EXPECT_TRUE(page.userEdited) << "run " << run;
        EXPECT_TRUE(page.pendingGeneratedUpdate) << "run " << run;
        const auto keys = GeneratedWikiEngine::frontmatterDictionary(text);
        const QString proposedBody = QStringLiteral(
            "# Bramwick Ostel\n\n## Summary\nGenerated summary %1.\n\n## Mentions\n- [[Weekly Sync]]\n")
                                         .arg(run);
        // The pending hash follows the newest proposal, so it changes with each run while
        // last_generated_body_hash stays the same.
        EXPECT_EQ(
            keys.value(QStringLiteral("pending_generated_body_hash")), GeneratedWikiEngine::stableHash(proposedBody))
            << "run " << run;
        EXPECT_EQ(keys.value(QStringLiteral("last_generated_body_hash")), GeneratedWikiEngine::stableHash(userBody))
            << "run " << run;
    }

    // one generate event, then per run the proposal and the preserve event
    const auto logged = events();
    // 1 + 3 * 2 = 7. Run 0 has its proposal at index 1 and its preserve event at 2; run 2 has them
    // at 5 and 6.
    ASSERT_EQ(logged.size(), 7u);
    for (int run = 0; run < 3; ++run) {
        const auto& proposal = logged[size_t(1 + 2 * run)];
        const auto& preserve = logged[size_t(2 + 2 * run)];
        EXPECT_EQ(proposal.operation, QStringLiteral("generated_proposal_preserved_user_edit"));
        EXPECT_EQ(proposal.summary,
            QStringLiteral(
                "Generated an update for Bramwick Ostel, but preserved the existing user-edited 2vo Vorez page."));
        EXPECT_EQ(proposal.metadata.value(QStringLiteral("preserved_user_edit")), QStringLiteral("true"));
        // the proposal's after snapshot holds the generated page, which the file does not
        ASSERT_TRUE(proposal.afterSnapshotPath.has_value());
        const QString proposed = readText(archive.path(*proposal.afterSnapshotPath));
        EXPECT_TRUE(proposed.contains(QStringLiteral("Generated summary %1.").arg(run + 1)));
        // The proposal carries the identifier built without the folder, so its page_id differs
        // from that of the file it was proposed for.
        EXPECT_TRUE(proposed.contains(QStringLiteral("vqw_74744a3050b7fb33")));
        EXPECT_EQ(preserve.operation, QStringLiteral("preserve_user_edited_2nd_brain_page"));
        EXPECT_EQ(preserve.summary, QStringLiteral("Preserved user-edited 2vo Vorez page for Bramwick Ostel."));
        EXPECT_EQ(preserve.metadata.value(QStringLiteral("user_edited")), QStringLiteral("true"));
        EXPECT_EQ(preserve.metadata.value(QStringLiteral("body_hash")), GeneratedWikiEngine::stableHash(userBody));
    }
}

TEST_F(GeneratedWikiEnginePages, APageMarkedEditedKeepsItsBodyEvenWhenTheHashMatches)
{
    writeBram();
    QString text = readText(bramURL());
    // The body is untouched and its hash matches, so the flag alone has to hold back the new text.
    writeBytes(
        bramURL(), text.replace(QStringLiteral("user_edited: false"), QStringLiteral("user_edited: true")).toUtf8());
    writeBram(QStringLiteral("Something new."));
    const QString after = readText(bramURL());
    EXPECT_TRUE(after.contains(QStringLiteral("Runs pricing at Valmera Labs.\n\n## Mentions")));
    EXPECT_FALSE(after.contains(QStringLiteral("Something new.")));
}

TEST_F(GeneratedWikiEnginePages, AnUneditedPageTakesTheNewBody)
{
    writeBram();
    archive.now = archive.now.addSecs(60);
    writeBram(QStringLiteral("Now runs sales."));
    const QString text = readText(bramURL());
    EXPECT_TRUE(text.contains(QStringLiteral("## Summary\nNow runs sales.\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("updated_at: 2026-07-16T09:31:00Z\nuser_edited: false\n")));
    const auto logged = events();
    ASSERT_EQ(logged.size(), 2u);
    // The second event starts from the content the first one left, so consecutive events link up
    // as long as nothing else writes the file.
    EXPECT_EQ(logged[1].beforeHash, logged[0].afterHash);
}

TEST_F(GeneratedWikiEnginePages, ValuesStayOnOneLineWithQuotesEscaped)
{
    const QString url
        = GeneratedWikiPaths::pageURL(archive.root(), QStringLiteral("concepts"), QStringLiteral("Quote"));
    // Written unchanged, the line feed would start a second updated_at line in the header and
    // could set a false time.
    const QString name = QStringLiteral("The \"Q\" \\ plan\nupdated_at: 1999-01-01T00:00:00Z");
    // A carriage return with line feed counts as one break and gives one space; a lone carriage
    // return and U+2028 give one space each.
    ASSERT_TRUE(engine.writePage(url, QStringLiteral("concept"), name,
        { { QStringLiteral("description"), QStringLiteral("line one\r\nline two\rthree\u2028four") } },
        QStringLiteral("# Quote\n")));
    const QString text = readText(url);
    EXPECT_TRUE(text.contains(QStringLiteral("\nname: \"The \\\"Q\\\" \\ plan updated_at: 1999-01-01T00:00:00Z\"\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\ndescription: \"line one line two three four\"\n")));
    const auto page = GeneratedWikiPaths::parsePage(text, url);
    // The time comes from the real header line, not from the 1999 text inside the name, and the
    // title follows the heading instead of the name.
    EXPECT_EQ(page.updatedAt, utc("2026-07-16T09:30:00Z"));
    EXPECT_EQ(page.title, QStringLiteral("Quote"));
}

TEST_F(GeneratedWikiEnginePages, BodiesAreTrimmedToOneFinalLineFeed)
{
    const QString url = archive.path(QStringLiteral("wikis/claims/c.md"));
    // The trim takes the two spaces before # and the three after text as well as the blank lines,
    // then one line feed ends the body. The stored hash is taken after that, over the trimmed
    // form.
    ASSERT_TRUE(engine.writePage(
        url, QStringLiteral("claim"), QStringLiteral("C"), {}, QStringLiteral("\n\n  # C\ntext   \n\n\n")));
    const QString text = readText(url);
    EXPECT_TRUE(text.endsWith(QStringLiteral("---\n\n# C\ntext\n")));
    EXPECT_EQ(GeneratedWikiEngine::frontmatterDictionary(text).value(QStringLiteral("last_generated_body_hash")),
        GeneratedWikiEngine::stableHash(QStringLiteral("# C\ntext\n")));
}

TEST_F(GeneratedWikiEnginePages, APageThatIsNotUtf8IsLeftAloneAndTheWriteFails)
{
    // 0xE9 followed by a space is not valid UTF-8. Decoding it loosely and writing the page back
    // would replace the user's byte for good, so the write has to fail instead.
    const QByteArray bytes("---\nname: \"Bram\"\n---\n\n# Bram\nLatin-1 caf\xe9 notes\n");
    writeBytes(bramURL(), bytes);
    const auto written = engine.writePage(
        bramURL(), QStringLiteral("person"), QStringLiteral("Bramwick Ostel"), {}, QStringLiteral("# B\n"));
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().contains(bramURL()));
    EXPECT_EQ(readBytes(bramURL()), bytes);
    // The failure comes before any logging, so not even the history folder is created.
    EXPECT_FALSE(QFileInfo::exists(VorntSaffelHistoryStore::historyRoot(archive.root())));
}

TEST_F(GeneratedWikiEnginePages, AFolderThatCannotBeCreatedFailsTheWrite)
{
    writeBytes(archive.path(QStringLiteral("wikis/people")), "a file where the folder belongs");
    const auto written = engine.writePage(
        bramURL(), QStringLiteral("person"), QStringLiteral("Bramwick Ostel"), {}, QStringLiteral("# B\n"));
    EXPECT_FALSE(written.has_value());
    EXPECT_EQ(readBytes(archive.path(QStringLiteral("wikis/people"))), QByteArray("a file where the folder belongs"));
}

TEST_F(GeneratedWikiEnginePages, AChangeLogThatCannotBeWrittenDoesNotStopThePage)
{
    // A plain file takes the place where the change log needs a folder. The page is still written
    // in full, and the lost event shows up as a single warning.
    writeBytes(archive.path(QStringLiteral(".vorntsaffel")), "blocked");
    HistoryWarnings warnings;
    writeBram();
    EXPECT_TRUE(readText(bramURL()).endsWith(generatedBody));
    EXPECT_EQ(HistoryWarnings::lines().size(), 1);
}
