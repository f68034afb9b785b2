// The texts the cloud index builder gives the model, against golden files assembled from the
// prompt's pieces.
#include "Indexing/IndexSystemPrompt.h"

#include "Indexing/IndexBuilder.h"

#include "support/QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// `VS_SOURCE_DIR` has to be a string literal, because it is joined to the rest of the path at
// compile time. If the file can't be opened, the failure names it and the function returns an
// empty string. The content is returned untouched, so even an extra newline at the end of a golden
// file breaks the comparison.
QString golden(const char* name)
{
    QFile file(QStringLiteral(VS_SOURCE_DIR "/tests/Indexing/golden/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// These paths go into the prompts that are compared with the golden files, so changing them means
// changing the golden files too.
const QString archive = QStringLiteral("/home/user/Documents/Meetings");
const QString peopleFolder = QStringLiteral("/home/user/Documents/Meetings/.indexes/people");

WikiKindSpec accounts(const QString& hint)
{
    // The fields are filled by position, so their order must follow the declaration of
    // `WikiKindSpec`. A fixed creation time keeps the value the same on each run.
    return WikiKindSpec { QStringLiteral("accounts"), QStringLiteral("Accounts"), QStringLiteral("account"),
        QStringLiteral("folder"), hint, WikiKindSpec::distantPast() };
}

// Paths are numbered from 1 with two digits, such as `2026-04-01/sync.md`. A longer list starts
// with the same paths as a shorter one, which lets the message test use `meetings(20)` as the
// first part of `meetings(21)`.
QStringList meetings(int count)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
        paths.append(QStringLiteral("2026-04-%1/sync.md").arg(i, 2, 10, QLatin1Char('0')));
    }
    return paths;
}

} // namespace

TEST(IndexSystemPrompt, PeoplePromptsMatchTheirGoldens)
{
    const QString full = IndexSystemPrompt::buildFullBuild(WikiKindSpec::people(), archive, peopleFolder);
    EXPECT_EQ(full, golden("people-full-build-prompt.txt"));
    // These checks don't depend on the golden file, so they still hold the prompt to a few
    // essentials if that file is replaced.
    EXPECT_TRUE(full.startsWith(QStringLiteral("You are an indexer building a People dossier")));
    EXPECT_TRUE(full.contains(QStringLiteral("\nindex_type: people\n")));
    EXPECT_TRUE(full.contains(QStringLiteral("@example.com\n")));

    // The order in which a `QHash` is walked isn't defined, yet the result is compared with a
    // fixed text. The prompt builder must therefore put the names into an order of its own.
    const QHash<QString, QStringList> snapshot {
        { QStringLiteral("Jordan Pike"), { QStringLiteral("J. Pike") } },
        { QStringLiteral("Dana Whitfield"), { QStringLiteral("Dana"), QStringLiteral("dana@example.com") } },
    };
    EXPECT_EQ(IndexSystemPrompt::buildIncremental(
                  WikiKindSpec::people(), archive, peopleFolder, QStringLiteral("2026-04-28/standup.md"), snapshot),
        golden("people-incremental-prompt.txt"));
}

TEST(IndexSystemPrompt, KindHintParagraph)
{
    const QString hinted
        = IndexSystemPrompt::buildFullBuild(accounts(QStringLiteral("A customer company with a contract.")), archive,
            archive + QStringLiteral("/.indexes/accounts"));
    // The search text includes the neighbours on both sides, so it fixes where the hint goes,
    // before the tools section, and that exactly one blank line stands around it.
    EXPECT_TRUE(hinted.contains(
        QStringLiteral("which meetings mention it.\n\nWhat counts as a account: A customer company with a "
                       "contract.\n\n## Tools\n")));
    const QString update = IndexSystemPrompt::buildIncremental(
        accounts(QStringLiteral("A customer.")), archive, archive, QStringLiteral("a.md"), {});
    // The incremental prompt takes the same hint, but in front of the list of existing names.
    EXPECT_TRUE(update.contains(
        QStringLiteral("accordingly.\n\nWhat counts as a account: A customer.\n\n## Existing canonical names")));

    // Without a hint the whole paragraph goes, along with its blank line: the text before and
    // after it is again separated by a single one. The archive doubles as the index folder since
    // these checks don't look at paths.
    const QString plain = IndexSystemPrompt::buildFullBuild(accounts(QString()), archive, archive);
    EXPECT_FALSE(plain.contains(QStringLiteral("What counts as a")));
    EXPECT_TRUE(plain.contains(QStringLiteral("which meetings mention it.\n\n## Tools\n")));
    EXPECT_FALSE(IndexSystemPrompt::buildIncremental(accounts(QString()), archive, archive, QStringLiteral("a.md"), {})
                     .contains(QStringLiteral("What counts as a")));
}

TEST(IndexSystemPrompt, EmptySnapshotKeepsTheFence)
{
    const QString update = IndexSystemPrompt::buildIncremental(
        WikiKindSpec::people(), archive, peopleFolder, QStringLiteral("a.md"), {});
    // Even with no names the JSON block stays, with each brace on its own line, so the prompt
    // keeps its shape for a kind that has no dossiers yet.
    EXPECT_TRUE(update.contains(QStringLiteral("```json\n{\n}\n```"))) << update.toStdString();
}

TEST(IndexSystemPrompt, PromptHashFollowsTheArchiveFolder)
{
    // Hashes the complete prompt for one archive, with both the root and the index folder derived
    // from the argument, as the two move together.
    const auto hash = [](const QString& root) {
        return IndexBuilder::hashPrompt(
            IndexSystemPrompt::buildFullBuild(WikiKindSpec::people(), root, root + QStringLiteral("/.indexes/people")));
    };
    EXPECT_EQ(hash(archive), hash(archive));
    // The prompt text contains the archive's location, so moving an archive changes the hash even
    // when the instructions stay the same. The hash therefore identifies a prompt for one place,
    // not the wording in general.
    EXPECT_NE(hash(archive), hash(QStringLiteral("/mnt/elsewhere")));
    EXPECT_EQ(hash(archive).size(), 12);
}

TEST(IndexSystemPrompt, FirstMessages)
{
    // Twenty is the most paths the message lists. At exactly 20 they are all shown and there is no
    // line about further ones.
    const QString twenty = IndexSystemPrompt::fullBuildInitialMessage(WikiKindSpec::people(), meetings(20));
    EXPECT_EQ(twenty,
        QStringLiteral(
            "Build the People index for the meeting archive. There are 20 meetings in total. First few paths:\n\n")
            + meetings(20).join(QLatin1Char('\n'))
            + QStringLiteral(
                "\n\nUse `list_dir` and `grep` to explore the rest yourself, then `write_file` one dossier per "
                "canonical person."));
    // One above the limit: the total says 21, the first 20 paths are listed and the rest is given
    // as `... and 1 more.`
    const QString twentyOne = IndexSystemPrompt::fullBuildInitialMessage(WikiKindSpec::people(), meetings(21));
    EXPECT_EQ(twentyOne,
        QStringLiteral(
            "Build the People index for the meeting archive. There are 21 meetings in total. First few paths:\n\n")
            + meetings(20).join(QLatin1Char('\n'))
            + QStringLiteral("\n... and 1 more.\n\nUse `list_dir` and `grep` to explore the rest yourself, then "
                             "`write_file` one dossier per canonical person."));
    // The path left out is the last one, `2026-04-21/sync.md`; it must not appear anywhere in the
    // message.
    EXPECT_FALSE(twentyOne.contains(meetings(21).last()));
    // An empty archive gets its own message that tells the model to write nothing, in place of a
    // count of zero and an empty list.
    EXPECT_EQ(IndexSystemPrompt::fullBuildInitialMessage(WikiKindSpec::people(), {}),
        QStringLiteral("Build the People index. The archive currently has no meetings; write nothing and stop."));
    EXPECT_EQ(
        IndexSystemPrompt::incrementalInitialMessage(WikiKindSpec::people(), QStringLiteral("2026-04-28/standup.md")),
        QStringLiteral("Update the People index for the new meeting at `2026-04-28/standup.md`."));
}

TEST(IndexSystemPrompt, MergeTexts)
{
    EXPECT_TRUE(IndexSystemPrompt::mergeSystemText().startsWith(
        QStringLiteral("You merge new findings into an existing dossier body. Output ONLY the\n")));
    EXPECT_TRUE(IndexSystemPrompt::mergeSystemText().endsWith(QStringLiteral("have their own dossier.")));
    // An empty body is replaced by a remark in brackets, so the section never looks as if its text
    // had been lost. The subject, the old body and the findings appear in that order.
    EXPECT_EQ(IndexSystemPrompt::mergeUserText(
                  QStringLiteral("Dana Whitfield"), QString(), QStringLiteral("Leads platform.")),
        QStringLiteral(
            "Subject: Dana Whitfield\n\n## Existing dossier body\n\n(empty — this is the first substantive write)\n\n"
            "## New findings to merge in\n\nLeads platform.\n\nNow produce the merged body."));
    // An existing body is inserted unchanged, including its own `##` heading, and the remark for
    // an empty body doesn't appear between the headings.
    EXPECT_TRUE(
        IndexSystemPrompt::mergeUserText(QStringLiteral("D"), QStringLiteral("## About\nOld."), QStringLiteral("New."))
            .contains(QStringLiteral("## Existing dossier body\n\n## About\nOld.\n\n## New findings")));
}
