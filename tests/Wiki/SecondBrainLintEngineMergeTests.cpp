// Applying lint merges on a temporary archive: the merged body, the kept frontmatter, the
// rewritten links, the removed source, the four change-log events, chains and repeats, skipped
// proposals and a merge that fails halfway.
#include "Wiki/SecondBrainLintEngine.h"

#include "SecondBrainLintTestSupport.h"

#include <QFileInfo>

#include "support/ScopedTmpfs.h"

#include <gtest/gtest.h>

using namespace linttest;
using Engine = SecondBrainLintEngine;

namespace {

// Builds a proposal for the given pages without looking at the disk, so it can also name a file
// that does not exist. The two paths are relative to the archive and become full ones, as the
// engine takes them.
SecondBrainLintProposal proposal(const LintArchive& wiki, const QString& source, const QString& sourceTitle,
    const QString& target, const QString& targetTitle, bool accepted = true)
{
    SecondBrainLintProposal p;
    p.category = QStringLiteral("companies");
    p.sourceTitle = sourceTitle;
    p.sourceURL = wiki.path(source);
    p.targetTitle = targetTitle;
    p.targetURL = wiki.path(target);
    p.reason = QStringLiteral("Exact normalized title match.");
    p.confidence = QStringLiteral("high");
    p.accepted = accepted;
    return p;
}

// A page whose file name is so long that no temporary file can be made beside it: it reads, but
// every atomic write to it fails (also for root).
// A page whose rewrite fails: its folder is a tmpfs of its own, full.
struct UnwritablePage {
    // The disk is mounted over the category folder first, then the page is written, then the rest
    // is filled; a full disk would refuse the page itself. Without a mount nothing is written and
    // the path stays empty, so a test checks disk.mounted() before it relies on the failure.
    // Declare this after the archive, so that it is destroyed while the archive still exists.
    UnwritablePage(LintArchive& wiki, const QString& folder, const QString& body)
        : disk(64, wiki.path(QStringLiteral("wikis/") + folder))
    {
        if (disk.mounted()) {
            path = wiki.page(
                QStringLiteral("wikis/") + folder + QStringLiteral("/blocker.md"), QStringLiteral("Blocker"), body);
            disk.fill(QStringLiteral("filler"));
        }
    }
    ScopedTmpfs disk;
    QString path;
};

// Tells one section from two, which contains() cannot.
qsizetype occurrences(const QString& text, const QString& part)
{
    return text.count(part);
}

} // namespace

// The trimmed target comes first, then a "## Merged From" section with the source title as a
// bullet and the source text without its heading lines. Nothing is added for a blank source or
// when the target already records this source, which is what makes a second merge harmless to the
// text.
TEST(SecondBrainLintEngineMerge, MergedBodyAppendsTheSourceUnderItsOwnSection)
{
    struct Case {
        const char* name;
        const char* target;
        const char* source;
        const char* expected;
    };
    // In the first case "# ACME Corp." and "# Other" fall away and "Anvils." and "More." stay. A
    // source of only a title still gets its bullet, followed by an empty text, hence the three
    // line breaks at the end. The last three cases fix what counts as recorded: the bullet must
    // stand under "## Merged From" and name this very source. A section for Acme Inc leads to a
    // second section, and a bullet under "## Aliases" does not count.
    const Case cases[] = {
        { "headings of the source dropped", "  # Acme Corp\n\nMakes anvils.\n",
            "# ACME Corp.\n\nAnvils.\n# Other\nMore.\n",
            "# Acme Corp\n\nMakes anvils.\n\n## Merged From\n\n- ACME Corp.\n\nAnvils.\nMore.\n" },
        { "a source of only its title", "# Acme Corp", "# ACME Corp.",
            "# Acme Corp\n\n## Merged From\n\n- ACME Corp.\n\n\n" },
        { "an empty source", "# Acme Corp\n", " \n\n", "# Acme Corp\n" },
        { "a note that says it was merged", "# Acme Corp\n\nMerged from ACME Corp. last week.",
            "# ACME Corp.\n\nAnvils.", "# Acme Corp\n\nMerged from ACME Corp. last week.\n" },
        { "its own section lists the source", "# Acme Corp\n\n## Merged From\n\n- ACME Corp.\n\nAnvils.",
            "# ACME Corp.\n\nAnvils.", "# Acme Corp\n\n## Merged From\n\n- ACME Corp.\n\nAnvils.\n" },
        { "its own section lists another page", "# Acme Corp\n\n## Merged From\n\n- Acme Inc\n\nInc.",
            "# ACME Corp.\n\nAnvils.",
            "# Acme Corp\n\n## Merged From\n\n- Acme Inc\n\nInc.\n\n## Merged From\n\n- ACME Corp.\n\nAnvils.\n" },
        { "the title only under another heading", "# Acme Corp\n\n## Aliases\n\n- ACME Corp.",
            "# ACME Corp.\n\nAnvils.",
            "# Acme Corp\n\n## Aliases\n\n- ACME Corp.\n\n## Merged From\n\n- ACME Corp.\n\nAnvils.\n" },
    };
    for (const Case& c : cases) {
        // The title is passed on its own and is the same for each case; the sources differ only in
        // their text.
        EXPECT_EQ(
            Engine::mergedBody(QString::fromUtf8(c.target), QString::fromUtf8(c.source), QStringLiteral("ACME Corp.")),
            QString::fromUtf8(c.expected))
            << c.name;
    }
}

// The new body is trimmed, set one blank line below the closing fence and ended with one line
// break, whatever space surrounded it. The frontmatter is carried over as text rather than parsed
// and written again, so the double space in "name:  spaced  " survives.
TEST(SecondBrainLintEngineMerge, ReplaceBodyKeepsTheFrontmatterByteForByte)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // The last three cases have no usable frontmatter, so the whole text is replaced. A fence that
    // is never closed counts as body, and so does an empty pair of fences, which disappears with
    // the old text.
    const Case cases[] = {
        { "---\nname: A\nupdated_at: 2026-01-01T00:00:00Z\nuser_edited: true\n---\n\n# A\n\nold\n",
            "---\nname: A\nupdated_at: 2026-01-01T00:00:00Z\nuser_edited: true\n---\n\nnew body\n" },
        { "---\nname:  spaced  \n---\nold", "---\nname:  spaced  \n---\n\nnew body\n" },
        { "---\nname: A\n# A\n\nnever closed\n", "new body\n" },
        { "---\n---\nold", "new body\n" },
        { "# A\n\nno frontmatter\n", "new body\n" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Engine::replaceBody(QString::fromUtf8(c.text), QStringLiteral("\n  new body \n\n")),
            QString::fromUtf8(c.expected))
            << c.text;
    }
}

// A wiki link is matched by its whole title after normalizing, and only the title part changes;
// the label stays as it was written. A Markdown link is matched by the file name made from the
// title, so "Old Title" is found as old-title.md.
TEST(SecondBrainLintEngineMerge, RewriteLinksTurnsEveryLinkToTheOldPageToTheNewOne)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Both "[[ old  title |label]]" and "[[OLD-TITLE]]" reduce to the same title, so case, extra
    // spaces and hyphens do not hide a link. Left alone are a longer title that begins with the
    // old one, a label that equals it, and a Markdown link with a folder before the file name.
    const Case cases[] = {
        { "See [[Old Title]].", "See [[New Title]]." },
        { "See [[old title]].", "See [[New Title]]." },
        { "See [[Old Title|the label]].", "See [[New Title|the label]]." },
        { "See [[ old  title |label]] and [[OLD-TITLE]].", "See [[New Title|label]] and [[New Title]]." },
        { "[more](old-title.md)", "[more](new-title.md)" },
        { "[more](people/old-title.md)", "[more](people/old-title.md)" },
        { "[[Old Title Two]] and [[Other]]", "[[Old Title Two]] and [[Other]]" },
        { "[[Other]], [[Old Title]], [[Other|Old Title]]", "[[Other]], [[New Title]], [[Other|Old Title]]" },
        { "no links at all", "no links at all" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Engine::rewriteLinks(QString::fromUtf8(c.text), QStringLiteral("Old Title"), QStringLiteral("New Title")),
            QString::fromUtf8(c.expected))
            << c.text;
    }
}

// Follows one merge through the files it touches and the events it logs. The removal comes after
// the target and the links are written, so a failure before it leaves the source page in place.
TEST(SecondBrainLintEngineMerge, MergeRewritesTargetAndLinksRemovesSourceAndLogsFourEvents)
{
    LintArchive wiki;
    // An old date and a false flag, both expected to come back unchanged: a merge does not renew
    // updated_at in the target's frontmatter.
    const QString frontmatter = QStringLiteral("user_edited: false\nupdated_at: 2026-01-01T00:00:00Z\n");
    wiki.page(QStringLiteral("wikis/companies/acme-corp.md"), QStringLiteral("Acme Corp"),
        QStringLiteral("Makes anvils."), frontmatter);
    wiki.page(QStringLiteral("wikis/companies/acme-corp-2.md"), QStringLiteral("ACME Corp."),
        QStringLiteral("Sells anvils."));
    // One plain link, and one in other case with a label. Both must point to the new title, and
    // the label ACME must stay.
    wiki.page(QStringLiteral("wikis/people/wile.md"), QStringLiteral("Wile E."),
        QStringLiteral("Buys from [[ACME Corp.]] and [[acme corp.|ACME]]."));
    // A page without a link to the source. Its text must stay the same, and since exactly four
    // events are expected, it must not be logged either.
    wiki.page(QStringLiteral("wikis/people/road.md"), QStringLiteral("Road Runner"), QStringLiteral("Never buys."));
    const QString untouched = wiki.text(QStringLiteral("wikis/people/road.md"));

    const auto p = proposal(wiki, QStringLiteral("wikis/companies/acme-corp-2.md"), QStringLiteral("ACME Corp."),
        QStringLiteral("wikis/companies/acme-corp.md"), QStringLiteral("Acme Corp"));
    // The value is the number of merges carried out, not the number of proposals given.
    const auto applied = Engine::applyAcceptedProposals({ p }, wiki.root());
    ASSERT_TRUE(applied.has_value()) << applied.error().toStdString();
    EXPECT_EQ(*applied, 1);

    EXPECT_EQ(wiki.text(QStringLiteral("wikis/companies/acme-corp.md")),
        QStringLiteral("---\nname: Acme Corp\ntype: entity\n") + frontmatter
            + QStringLiteral(
                "---\n\n# Acme Corp\n\nMakes anvils.\n\n## Merged From\n\n- ACME Corp.\n\nSells anvils.\n"));
    EXPECT_TRUE(wiki.text(QStringLiteral("wikis/people/wile.md"))
                    .contains(QStringLiteral("Buys from [[Acme Corp]] and [[Acme Corp|ACME]].")));
    EXPECT_EQ(wiki.text(QStringLiteral("wikis/people/road.md")), untouched);
    EXPECT_FALSE(QFileInfo::exists(p.sourceURL));

    const auto events = wiki.events();
    // An ASSERT, because the checks below index into the events and into an array of four.
    ASSERT_EQ(events.size(), 4u);
    // The order is the order of the steps: target, links, removal, decision. The two dots in "ACME
    // Corp.." are right, since the title ends with a dot of its own and the sentence adds another.
    const std::pair<const char*, const char*> expected[] = {
        { "lint_merge_target_update", "Merged ACME Corp. into Acme Corp." },
        { "lint_rewrite_wikilinks", "Rewrote links from ACME Corp. to Acme Corp." },
        { "lint_remove_merged_page", "Removed merged duplicate page ACME Corp.." },
        { "lint_merge_decision", "Accepted lint merge: ACME Corp. -> Acme Corp." },
    };
    // The same map is expected on each of the four events, so that one of them alone tells which
    // proposal caused the change and why.
    const QMap<QString, QString> metadata {
        { QStringLiteral("category"), QStringLiteral("companies") },
        { QStringLiteral("source_title"), QStringLiteral("ACME Corp.") },
        { QStringLiteral("target_title"), QStringLiteral("Acme Corp") },
        { QStringLiteral("reason"), QStringLiteral("Exact normalized title match.") },
        { QStringLiteral("confidence"), QStringLiteral("high") },
        { QStringLiteral("proposed_action"), QStringLiteral("merge") },
        { QStringLiteral("final_action"), QStringLiteral("merge") },
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].operation, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(events[i].summary, QString::fromUtf8(expected[i].second));
        EXPECT_EQ(events[i].actor, VorntSaffelHistoryActor::user);
        EXPECT_EQ(events[i].metadata, metadata);
    }
    // Each event names the file it is about: the target, the page whose link changed, the removed
    // source, and for the decision the target again.
    EXPECT_EQ(events[0].relativePath, QStringLiteral("wikis/companies/acme-corp.md"));
    EXPECT_EQ(events[1].relativePath, QStringLiteral("wikis/people/wile.md"));
    EXPECT_EQ(events[2].relativePath, QStringLiteral("wikis/companies/acme-corp-2.md"));
    // A removal has a state before and none after, so it carries a before hash but neither an
    // after hash nor an after snapshot.
    EXPECT_TRUE(events[2].beforeHash.has_value());
    EXPECT_FALSE(events[2].afterHash.has_value());
    EXPECT_FALSE(events[2].afterSnapshotPath.has_value());
    EXPECT_EQ(events[3].relativePath, QStringLiteral("wikis/companies/acme-corp.md"));
    // The decision records a choice and not a change of a file, so both hashes are absent.
    EXPECT_FALSE(events[3].beforeHash.has_value());
    EXPECT_FALSE(events[3].afterHash.has_value());
}

// The sentence "Merged from ACME Corp." in the target counts as a record of the merge, so its body
// stays as it is. The links and the source page are still dealt with, because the proposal itself
// is not skipped.
TEST(SecondBrainLintEngineMerge, ATargetThatSaysItWasMergedGetsNoSectionButTheRestHappens)
{
    LintArchive wiki;
    wiki.page(QStringLiteral("wikis/companies/a.md"), QStringLiteral("Acme Corp"),
        QStringLiteral("Merged from ACME Corp. by hand."));
    wiki.page(QStringLiteral("wikis/companies/b.md"), QStringLiteral("ACME Corp."), QStringLiteral("Sells anvils."));
    wiki.page(QStringLiteral("wikis/people/wile.md"), QStringLiteral("Wile E."), QStringLiteral("[[ACME Corp.]]"));
    const auto p = proposal(wiki, QStringLiteral("wikis/companies/b.md"), QStringLiteral("ACME Corp."),
        QStringLiteral("wikis/companies/a.md"), QStringLiteral("Acme Corp"));
    // The result is an expected value compared with a plain number, so an error fails this check
    // as well as a wrong count.
    ASSERT_EQ(Engine::applyAcceptedProposals({ p }, wiki.root()), 1);
    // The search is case-sensitive, so the sentence "Merged from" in the body cannot be taken for
    // the section heading.
    EXPECT_FALSE(wiki.text(QStringLiteral("wikis/companies/a.md")).contains(QStringLiteral("## Merged From")));
    EXPECT_TRUE(wiki.text(QStringLiteral("wikis/people/wile.md")).contains(QStringLiteral("[[Acme Corp]]")));
    EXPECT_FALSE(QFileInfo::exists(p.sourceURL));
    // the unchanged target records no change of its own; the other three events are there
    QStringList operations;
    for (const auto& event : wiki.events()) {
        operations << event.operation;
    }
    EXPECT_EQ(operations,
        (QStringList { QStringLiteral("lint_rewrite_wikilinks"), QStringLiteral("lint_remove_merged_page"),
            QStringLiteral("lint_merge_decision") }));
}

// Proposals are applied in list order, each against the files as the ones before it left them. In
// the first case page A is gone after A into B, so A into C is skipped without an error and the
// count is 1. In the second, B is still there and now holds A's text, so both run and the count is
// 2.
TEST(SecondBrainLintEngineMerge, ChainsAndRepeatsMergeOnlyWhatStillExists)
{
    struct Case {
        const char* name;
        std::pair<const char*, const char*> first;
        std::pair<const char*, const char*> second;
        // The expected number of merges carried out, out of two proposals.
        int merges;
    };
    const Case cases[] = {
        { "A into B, then A into C", { "a", "b" }, { "a", "c" }, 1 },
        { "A into B, then B into C", { "a", "b" }, { "b", "c" }, 2 },
    };
    for (const Case& c : cases) {
        LintArchive wiki;
        for (const char* name : { "a", "b", "c" }) {
            const QString title = QStringLiteral("Page ") + QString::fromUtf8(name).toUpper();
            wiki.page(QStringLiteral("wikis/topics/%1.md").arg(QString::fromUtf8(name)), title,
                QStringLiteral("Body of ") + title + u'.');
        }
        // Derives path and title from one letter, so "a" becomes wikis/topics/a.md with the title
        // "Page A", the same pair the loop above has written.
        const auto make = [&wiki](std::pair<const char*, const char*> pair) {
            const QString s = QString::fromUtf8(pair.first);
            const QString t = QString::fromUtf8(pair.second);
            return proposal(wiki, QStringLiteral("wikis/topics/%1.md").arg(s), QStringLiteral("Page ") + s.toUpper(),
                QStringLiteral("wikis/topics/%1.md").arg(t), QStringLiteral("Page ") + t.toUpper());
        };
        const auto applied = Engine::applyAcceptedProposals({ make(c.first), make(c.second) }, wiki.root());
        ASSERT_TRUE(applied.has_value()) << c.name;
        EXPECT_EQ(*applied, c.merges) << c.name;
        // The source of the first proposal is gone in both cases.
        EXPECT_FALSE(QFileInfo::exists(wiki.path(QStringLiteral("wikis/topics/a.md")))) << c.name;
        if (c.merges == 2) {
            // B carried A's text into C
            EXPECT_TRUE(wiki.text(QStringLiteral("wikis/topics/c.md")).contains(QStringLiteral("Body of Page A.")))
                << c.name;
        }
    }
}

// A proposal the user has turned down is passed over and not an error: the count is 0, no file
// changes and nothing is logged, not even a decision.
TEST(SecondBrainLintEngineMerge, AnUnacceptedProposalIsNeverApplied)
{
    LintArchive wiki;
    wiki.page(QStringLiteral("wikis/companies/a.md"), QStringLiteral("Acme Corp"));
    wiki.page(QStringLiteral("wikis/companies/b.md"), QStringLiteral("ACME Corp."));
    const QString before = wiki.text(QStringLiteral("wikis/companies/a.md"));
    auto p = proposal(wiki, QStringLiteral("wikis/companies/b.md"), QStringLiteral("ACME Corp."),
        QStringLiteral("wikis/companies/a.md"), QStringLiteral("Acme Corp"), false);
    EXPECT_EQ(Engine::applyAcceptedProposals({ p }, wiki.root()), 0);
    EXPECT_TRUE(QFileInfo::exists(p.sourceURL));
    EXPECT_EQ(wiki.text(QStringLiteral("wikis/companies/a.md")), before);
    EXPECT_TRUE(wiki.events().empty());
}

// The second merge has to change a link on the full disk and fails there. The first has no link on
// that page and goes through. Nothing is rolled back, so the archive keeps the finished merge and
// the half of the other that was written.
TEST(SecondBrainLintEngineMerge, AFailingRewriteStopsTheWalkAndEarlierMergesStay)
{
    LintArchive wiki;
    wiki.page(QStringLiteral("wikis/companies/a.md"), QStringLiteral("Acme Corp"), QStringLiteral("Anvils."));
    wiki.page(QStringLiteral("wikis/companies/b.md"), QStringLiteral("ACME Corp."), QStringLiteral("More anvils."));
    wiki.page(QStringLiteral("wikis/people/c.md"), QStringLiteral("Wile E Coyote"), QStringLiteral("Hunter."));
    wiki.page(QStringLiteral("wikis/people/d.md"), QStringLiteral("Wile E. Coyote"), QStringLiteral("Genius."));
    // Links to the source of the second proposal only, so the failure falls on that one.
    const UnwritablePage blocker(wiki, QStringLiteral("claims"), QStringLiteral("See [[Wile E. Coyote]]."));
    // Mounting may be denied where the tests run, and without it no write would fail, so the test
    // is skipped rather than passed without a check.
    if (!blocker.disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << blocker.disk.why().toStdString();
    }
    // The merge that can succeed stands first; the other way round, the walk would stop before
    // reaching it.
    const QList<SecondBrainLintProposal> proposals {
        proposal(wiki, QStringLiteral("wikis/companies/b.md"), QStringLiteral("ACME Corp."),
            QStringLiteral("wikis/companies/a.md"), QStringLiteral("Acme Corp")),
        proposal(wiki, QStringLiteral("wikis/people/d.md"), QStringLiteral("Wile E. Coyote"),
            QStringLiteral("wikis/people/c.md"), QStringLiteral("Wile E Coyote")),
    };
    const auto applied = Engine::applyAcceptedProposals(proposals, wiki.root());
    // The error takes the place of the count, so a caller does not learn from the result that one
    // merge was already done.
    ASSERT_FALSE(applied.has_value());
    EXPECT_FALSE(applied.error().isEmpty());
    // the first merge is done; the second wrote its target but kept its source
    EXPECT_FALSE(QFileInfo::exists(wiki.path(QStringLiteral("wikis/companies/b.md"))));
    EXPECT_TRUE(wiki.text(QStringLiteral("wikis/companies/a.md")).contains(QStringLiteral("- ACME Corp.")));
    // The source survives because the links are rewritten before it is removed. That is what
    // allows the same proposal to be applied again.
    EXPECT_TRUE(QFileInfo::exists(wiki.path(QStringLiteral("wikis/people/d.md"))));
    EXPECT_TRUE(wiki.text(QStringLiteral("wikis/people/c.md")).contains(QStringLiteral("- Wile E. Coyote")));
}

// A merge that fails at the links has already written its target. The second attempt finds "- Wile
// E. Coyote" under the target's "## Merged From" section, adds nothing to the body, and goes on
// with the links and the removal.
TEST(SecondBrainLintEngineMerge, ApplyingAgainAfterAFailedMergeAddsNoSecondSection)
{
    LintArchive wiki;
    wiki.page(QStringLiteral("wikis/people/c.md"), QStringLiteral("Wile E Coyote"), QStringLiteral("Hunter."));
    wiki.page(QStringLiteral("wikis/people/d.md"), QStringLiteral("Wile E. Coyote"), QStringLiteral("Genius."));
    const UnwritablePage blocker(wiki, QStringLiteral("claims"), QStringLiteral("See [[Wile E. Coyote]]."));
    if (!blocker.disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << blocker.disk.why().toStdString();
    }
    const QList<SecondBrainLintProposal> proposals { proposal(wiki, QStringLiteral("wikis/people/d.md"),
        QStringLiteral("Wile E. Coyote"), QStringLiteral("wikis/people/c.md"), QStringLiteral("Wile E Coyote")) };
    ASSERT_FALSE(Engine::applyAcceptedProposals(proposals, wiki.root()).has_value());

    // Takes away the one link that could not be rewritten, so the second attempt can run to its
    // end with the same proposals.
    ASSERT_TRUE(QFile::remove(blocker.path));
    const auto again = Engine::applyAcceptedProposals(proposals, wiki.root());
    ASSERT_TRUE(again.has_value()) << again.error().toStdString();
    // The merge counts as carried out although the target's text was already right.
    EXPECT_EQ(*again, 1);
    const QString target = wiki.text(QStringLiteral("wikis/people/c.md"));
    // Both the heading and the text of the source are counted, since a repeat could double either
    // one.
    EXPECT_EQ(occurrences(target, QStringLiteral("## Merged From")), 1) << target.toStdString();
    EXPECT_EQ(occurrences(target, QStringLiteral("Genius.")), 1) << target.toStdString();
    EXPECT_FALSE(QFileInfo::exists(wiki.path(QStringLiteral("wikis/people/d.md"))));
}

// Contrasts the two entry points. merge() reports a missing page as an error that names the file,
// and does so before the target is written or an event is logged; applyAcceptedProposals() takes
// the same proposal as settled and passes over it.
TEST(SecondBrainLintEngineMerge, AMissingFileMakesTheMergeFailBeforeWriting)
{
    LintArchive wiki;
    wiki.page(QStringLiteral("wikis/companies/a.md"), QStringLiteral("Acme Corp"));
    const QString before = wiki.text(QStringLiteral("wikis/companies/a.md"));
    const auto p = proposal(wiki, QStringLiteral("wikis/companies/gone.md"), QStringLiteral("Gone"),
        QStringLiteral("wikis/companies/a.md"), QStringLiteral("Acme Corp"));
    const auto merged = Engine::merge(p, wiki.root());
    ASSERT_FALSE(merged.has_value());
    EXPECT_TRUE(merged.error().contains(QStringLiteral("gone.md")));
    EXPECT_EQ(wiki.text(QStringLiteral("wikis/companies/a.md")), before);
    EXPECT_TRUE(wiki.events().empty());
    // applying skips it instead
    EXPECT_EQ(Engine::applyAcceptedProposals({ p }, wiki.root()), 0);
}
