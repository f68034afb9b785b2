// The local wiki engine's prompt texts and builders.
#include "Wiki/LocalWikiPrompts.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Checks LocalWikiPrompts through lengths, fragments and some whole strings, from the fixed system
// texts to the user prompts built from meeting data. It also covers the markdown card and
// extraction prompts, where a template is filled in and zero-based slice indexes become one-based
// numbers. Each test calls the prompt functions directly and shares no state with the others. The
// edge cases are empty lists, blank strings, surplus candidates and a kind that has only fallback
// values.
TEST(LocalWikiPrompts, FixedTextsHaveTheirLengths)
{
    // QString::size() counts UTF-16 units, so an em dash counts as one here but as three in the
    // toUtf8() check below. A length catches added or lost text, but not a swap of equal length.
    EXPECT_EQ(LocalWikiPrompts::cardMarkdownSystem().size(), 1118);
    EXPECT_EQ(LocalWikiPrompts::cardMarkdownTemplate().size(), 369);
    EXPECT_EQ(LocalWikiPrompts::cardExtractionSystem().size(), 1420);
    EXPECT_EQ(LocalWikiPrompts::cardMergeSystem().size(), 633);
    EXPECT_EQ(LocalWikiPrompts::cardMergeSystem().split(QLatin1Char('\n')).size(), 8);
    EXPECT_EQ(LocalWikiPrompts::mergeDossierSystem().toUtf8().size(), 444);
    EXPECT_TRUE(
        LocalWikiPrompts::adjudicationSystem().endsWith(QStringLiteral("— a single capital letter, nothing else.")));
}

// The second check traces the replacement order. The title puts {{chunk_count}} into the text, and
// the later count replacement turns it into 12. Index 2 appears as 2 for chunk_index and as 3 for
// chunk_number, and the unknown {{nothing}} stays as written.
TEST(LocalWikiPrompts, CardMarkdownUserFillsTheTemplate)
{
    // Index 0 of 1 must read "Slice 1 of 1", and the empty participant list must read "(none)"
    // instead of leaving a gap.
    const QString text
        = LocalWikiPrompts::cardMarkdownUser(QStringLiteral("2026-07-16/weekly-sync.md"), QStringLiteral("Weekly sync"),
            0, 1, QStringLiteral("L1: # Weekly sync"), {}, LocalWikiPrompts::cardMarkdownTemplate());
    EXPECT_EQ(text,
        QStringLiteral("Meeting file: 2026-07-16/weekly-sync.md\nTitle: Weekly sync\nKnown participants from the "
                       "title/attendee metadata:\n(none)\n\nSlice 1 of 1. Lines are prefixed \"L<n>: \".\n\nL1: # "
                       "Weekly sync\n\nNow write the markdown wiki card for this slice. Include the known participants "
                       "in the Participants section unless the transcript contradicts the metadata."));
    // Replacements run in order, so a title holding a later placeholder gets it filled too.
    EXPECT_EQ(LocalWikiPrompts::cardMarkdownUser(QStringLiteral("p"), QStringLiteral("{{chunk_count}}"), 2, 12,
                  QString(), {}, QStringLiteral("{{title}}|{{chunk_index}}|{{chunk_number}}|{{nothing}}")),
        QStringLiteral("12|2|3|{{nothing}}"));
}

TEST(LocalWikiPrompts, CardExtractionAndMergeUsers)
{
    // The slice index is zero-based, so index 1 with a count of 3 is shown as "Slice 2 of 3".
    EXPECT_EQ(LocalWikiPrompts::cardExtractionUser(
                  QStringLiteral("a/b.md"), QStringLiteral("T"), 1, 3, QStringLiteral("notes")),
        QStringLiteral("Meeting file: a/b.md\nTitle: T\nSlice 2 of 3.\n\nExtraction notes:\n\nnotes\n\nNow reply with "
                       "the JSON object."));
    EXPECT_EQ(LocalWikiPrompts::cardMergeUser(QStringLiteral("a/b.md"), QStringLiteral("T"), {}),
        QStringLiteral("Meeting file: a/b.md\nTitle: T\n\nNow reply with the single merged JSON object."));
    // The parts are inserted as they are and never parsed: "{1}" isn't valid JSON, yet it appears
    // unchanged under its heading.
    EXPECT_EQ(LocalWikiPrompts::cardMergeUser(QStringLiteral("a/b.md"), QStringLiteral("T"),
                  { QStringLiteral("{1}"), QStringLiteral("{2}"), QStringLiteral("{3}") }),
        QStringLiteral(
            "Meeting file: a/b.md\nTitle: T\n\n## Part 1\n{1}\n\n## Part 2\n{2}\n\n## Part 3\n{3}\n\nNow reply "
            "with the single merged JSON object."));
}

TEST(LocalWikiPrompts, AdjudicationOptions)
{
    EXPECT_EQ(LocalWikiPrompts::adjudicationUser(QStringLiteral("Dana"), QString(), {}),
        QStringLiteral(
            "In this meeting context, who does \"Dana\" most likely refer to?\n\nContext: (no additional "
            "context)\n\nOptions:\nA. Someone new / can't tell — do not merge.\n\nReply with the JSON object."));
    // Seven candidates go over the limit of five, and the context is two spaces, which is blank
    // but not empty.
    const QString seven = LocalWikiPrompts::adjudicationUser(QStringLiteral("Dana"), QStringLiteral("  "),
        { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
            QStringLiteral("f"), QStringLiteral("g") });
    // Three spaces: one belongs to the "Context: " label and two are the context itself, so blank
    // input isn't swapped for the placeholder.
    EXPECT_TRUE(seven.contains(QStringLiteral("Context:   \n")));
    EXPECT_TRUE(seven.contains(QStringLiteral("\nE. e\nF. Someone new / can't tell — do not merge.")));
    // Searches without the option letter, so the sixth candidate would be found under whatever
    // letter it was listed.
    EXPECT_FALSE(seven.contains(QStringLiteral(". f\n")));
}

TEST(LocalWikiPrompts, NarrativeSectionsAndKindTexts)
{
    using S = LocalWikiPrompts::NarrativeSection;
    EXPECT_EQ(LocalWikiPrompts::narrativeSections(),
        (QList<S> { S::overview, S::relationshipContext, S::themesInterests, S::openThreads }));
    QStringList titles;
    // Reads the titles in the order narrativeSections() gives, so this checks the pairing of
    // section and title as well as the wording.
    for (const S section : LocalWikiPrompts::narrativeSections()) {
        titles.append(LocalWikiPrompts::title(section));
    }
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Overview"), QStringLiteral("Relationship & Context"),
            QStringLiteral("Themes & Interests"), QStringLiteral("Open Threads") }));
    // The instruction has to survive into the full system prompt, because it tells the model the
    // exact reply for a section with nothing open.
    EXPECT_TRUE(LocalWikiPrompts::narrativeSystem(S::openThreads, WikiKindSpec::people())
                    .contains(QStringLiteral("reply with exactly: (none)")));
    EXPECT_TRUE(LocalWikiPrompts::narrativeSystem(S::overview, WikiKindSpec::people())
                    .startsWith(QStringLiteral("You write the \"Overview\" section of a person dossier")));
    // The fallback kind is given only "projects", but its noun is "entry" and its hint is empty,
    // so the text after the colon goes straight to the blank line.
    const QString scan = LocalWikiPrompts::mentionScanSystem(WikiKindSpec::fallback(QStringLiteral("projects")));
    EXPECT_TRUE(scan.startsWith(
        QStringLiteral("You scan a meeting digest for every entry it references. What counts as a entry: \n\n")));
    EXPECT_TRUE(scan.contains(QStringLiteral("the entry's name as it   appears in the digest.")));
    EXPECT_EQ(LocalWikiPrompts::mentionScanUser(QStringLiteral("{}")),
        QStringLiteral("Meeting digest:\n\n{}\n\nNow reply with the JSON object of mentions."));
    EXPECT_TRUE(LocalWikiPrompts::mergeDossierUser(QStringLiteral("Dana"), QString(), QStringLiteral("new"))
                    .contains(QStringLiteral("(empty — this is the first substantive write)")));
    // One space counts as an existing body and is kept, unlike the null string above, which brings
    // in the placeholder.
    EXPECT_TRUE(LocalWikiPrompts::mergeDossierUser(QStringLiteral("Dana"), QStringLiteral(" "), QStringLiteral("new"))
                    .contains(QStringLiteral("## Existing dossier body\n\n \n\n## New findings")));
}

TEST(LocalWikiPrompts, ProposeKindsUserNamesTheKindsAndEmbedsTheDigest)
{
    EXPECT_EQ(LocalWikiPrompts::proposeKindsUser({}, QStringLiteral("DIGEST")),
        QStringLiteral(
            "Existing wiki categories: \n\nObserved archive signals (from meeting digests):\n\nDIGEST\n\nNow reply "
            "with the JSON object."));
    // The hint is left null because proposeKindsUser prints display names only: the result shows
    // "Vendors", not "vendors" or "vendor".
    const WikiKindSpec vendors { QStringLiteral("vendors"), QStringLiteral("Vendors"), QStringLiteral("vendor"),
        QStringLiteral("tag"), QString(), WikiKindSpec::distantPast() };
    // The names are joined with a comma and a space in list order. Checking the start is enough,
    // as the rest of the text is compared in full above.
    EXPECT_TRUE(LocalWikiPrompts::proposeKindsUser({ WikiKindSpec::people(), vendors }, QString())
                    .startsWith(QStringLiteral("Existing wiki categories: People, Vendors\n\n")));
}
