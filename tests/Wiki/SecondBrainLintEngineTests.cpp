// The duplicate-page lint's scan and rules: which pages a pass reads, the match rules and their
// texts, the surviving page, the order of proposals and the pass's reports on a fixture wiki.
#include "Wiki/SecondBrainLintEngine.h"

#include "SecondBrainLintTestSupport.h"
#include "Support/MainThread.h"
#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace linttest;
using Engine = SecondBrainLintEngine;

namespace {

// One call of the pass's report callback, kept so that a whole run can be compared as a list.
struct Report {
    QString status;
    int scanned;
    int total;
    std::optional<QString> trace;
    // Whether the callback ran on the main thread. Equality leaves it out, so a test that cares
    // has to check it on its own.
    bool onMainThread;
    bool operator==(const Report& other) const
    {
        return status == other.status && scanned == other.scanned && total == other.total && trace == other.trace;
    }
};

// GoogleTest finds this by its name and argument and uses it in failure messages, which would
// otherwise show raw bytes. A report without a trace prints "-" in its place.
void PrintTo(const Report& r, std::ostream* os)
{
    *os << '{' << r.status.toStdString() << ", " << r.scanned << '/' << r.total << ", "
        << r.trace.value_or(QStringLiteral("-")).toStdString() << '}';
}

// A wiki with six category folders, a folder outside them, a page directly in `wikis`, hidden
// entries and a file that is no page.
struct FixtureWiki : LintArchive {
    // Ten of these pages are visible to a scan: seven in the six category folders, two in
    // wikis/other and one directly in wikis. The hidden folder, the hidden page and the text file
    // are not. The title Acme Corp is repeated on purpose, so that a page read or compared by
    // mistake would show up as an additional proposal.
    FixtureWiki()
    {
        page(QStringLiteral("wikis/companies/acme-corp.md"), QStringLiteral("Acme Corp"),
            QStringLiteral("Makes anvils for the desert."));
        page(QStringLiteral("wikis/companies/acme-corp-2.md"), QStringLiteral("ACME Corp."), QStringLiteral("Anvils."));
        page(QStringLiteral("wikis/people/ada.md"), QStringLiteral("Ada Lovelace"));
        // Nearly the same title as the two companies, but in another category. Pages are compared
        // within their category, so this must not give a proposal.
        page(QStringLiteral("wikis/concepts/acme-corp.md"), QStringLiteral("ACME Corp"));
        page(QStringLiteral("wikis/topics/roadmap.md"), QStringLiteral("Roadmap"));
        page(QStringLiteral("wikis/claims/anvils.md"), QStringLiteral("Anvils are heavy"));
        page(QStringLiteral("wikis/meetings/weekly.md"), QStringLiteral("Weekly Sync"));
        // These two would match each other, but their folder is not among the categories the pass
        // checks. They are scanned and counted, and give no proposal.
        page(QStringLiteral("wikis/other/a.md"), QStringLiteral("Acme Corp"));
        page(QStringLiteral("wikis/other/b.md"), QStringLiteral("ACME Corp."));
        page(QStringLiteral("wikis/loose.md"), QStringLiteral("Acme Corp"));
        page(QStringLiteral("wikis/.hidden/a.md"), QStringLiteral("Acme Corp"));
        page(QStringLiteral("wikis/companies/.draft.md"), QStringLiteral("Acme Corp"));
        page(QStringLiteral("wikis/companies/acme.txt"), QStringLiteral("Acme Corp"));
    }
};

// Runs one pass to its end and returns its reports; the proposals are dropped. The context object
// lives on this thread, so the callback runs here while awaitResult() handles events, and the list
// needs no lock.
std::vector<Report> collect(const QString& root)
{
    std::vector<Report> reports;
    QObject context;
    auto future = Engine::collectProposals(
        root, &context, [&reports](const QString& status, int scanned, int total, const std::optional<QString>& trace) {
            reports.push_back(Report { status, scanned, total, trace, MainThread::isCurrent() });
        });
    const QList<SecondBrainLintProposal> proposals = awaitResult(future);
    // Lets a report that came after the result still reach the list, where the comparison would
    // find it.
    drainEvents();
    return reports;
}

} // namespace

// Titles are sorted without regard to case: "Acme Corp" comes before "ACME Corp." because it is
// the shorter of two otherwise equal texts, while a plain comparison would put the capital C
// first. The category is the name of the parent folder, so the page directly in wikis gets
// "wikis".
TEST(SecondBrainLintEngine, ScanReadsEveryVisiblePageSortedByCategoryThenTitle)
{
    FixtureWiki wiki;
    QStringList seen;
    for (const Engine::LintPage& page : Engine::generatedPages(wiki.root())) {
        seen << page.category + u':' + page.title + u':' + page.relativePath;
    }
    EXPECT_EQ(seen,
        (QStringList {
            QStringLiteral("claims:Anvils are heavy:wikis/claims/anvils.md"),
            QStringLiteral("companies:Acme Corp:wikis/companies/acme-corp.md"),
            QStringLiteral("companies:ACME Corp.:wikis/companies/acme-corp-2.md"),
            QStringLiteral("concepts:ACME Corp:wikis/concepts/acme-corp.md"),
            QStringLiteral("meetings:Weekly Sync:wikis/meetings/weekly.md"),
            QStringLiteral("other:Acme Corp:wikis/other/a.md"),
            QStringLiteral("other:ACME Corp.:wikis/other/b.md"),
            QStringLiteral("people:Ada Lovelace:wikis/people/ada.md"),
            QStringLiteral("topics:Roadmap:wikis/topics/roadmap.md"),
            QStringLiteral("wikis:Acme Corp:wikis/loose.md"),
        }));
}

// The flag and the date come from the frontmatter. The body begins after it, at the title heading,
// so rules that weigh the length of a body do not count the frontmatter.
TEST(SecondBrainLintEngine, ScanKeepsFlagsAndDatesOfThePage)
{
    LintArchive wiki;
    wiki.page(QStringLiteral("wikis/people/a.md"), QStringLiteral("Ann"), QStringLiteral("Body."),
        QStringLiteral("user_edited: true\nupdated_at: 2026-07-01T10:00:00Z\n"));
    const QList<Engine::LintPage> pages = Engine::generatedPages(wiki.root());
    // Stops the test here if the page was not found, since the checks below read the first entry.
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].userEdited);
    EXPECT_EQ(pages[0].updatedAt, wikitest::utc("2026-07-01T10:00:00Z"));
    EXPECT_EQ(pages[0].body, QStringLiteral("# Ann\n\nBody."));
    EXPECT_EQ(pages[0].url, wiki.path(QStringLiteral("wikis/people/a.md")));
}

// Both paths are cleaned before they are compared, so "/a/b/./wikis/../wikis/x.md" is taken as
// "/a/b/wikis/x.md" and a slash at the end of the root makes no difference. A path outside the
// root gives no value instead of one that climbs up with "..".
TEST(SecondBrainLintEngine, RelativePathIsNoneOutsideTheRoot)
{
    EXPECT_EQ(
        Engine::relativePath(QStringLiteral("/a/b/wikis/x.md"), QStringLiteral("/a/b")), QStringLiteral("wikis/x.md"));
    EXPECT_EQ(Engine::relativePath(QStringLiteral("/a/b/./wikis/../wikis/x.md"), QStringLiteral("/a/b/")),
        QStringLiteral("wikis/x.md"));
    EXPECT_EQ(Engine::relativePath(QStringLiteral("/elsewhere/x.md"), QStringLiteral("/a/b")), std::nullopt);
}

// "ab" falls away for its two letters, while "abc" with three is long enough. "the", "for", "jorv"
// and "meeting" are long enough too and are dropped as stop words. "abc" stays twice, so a caller
// that wants distinct tokens must remove repeats itself.
TEST(SecondBrainLintEngine, TokensDropShortWordsAndStopWordsAndKeepRepeats)
{
    EXPECT_EQ(Engine::tokens(QStringLiteral("the roadmap review for jorv ab abc  abc meeting")),
        (QStringList {
            QStringLiteral("roadmap"), QStringLiteral("review"), QStringLiteral("abc"), QStringLiteral("abc") }));
    // Fixes the size of the list, so a word added or removed shows up here; each one changes which
    // titles match.
    EXPECT_EQ(Engine::stopWords().size(), 14);
    EXPECT_TRUE(Engine::tokens(QString()).isEmpty());
}

// The first rule that fits gives the answer, so the cases also fix the order of the rules. "Acme
// Pricing" is contained in "Acme Pricing Sync", yet the shared tokens are reported, not the
// containment. For meetings with three shared tokens the rule for meeting titles comes before the
// general one.
TEST(SecondBrainLintEngine, MatchRulesGiveTheirReasonAndConfidence)
{
    struct Case {
        const char* category;
        const char* lhs;
        const char* rhs;
        std::optional<Engine::Match> expected;
    };
    // Wraps a match in an optional, so that the table can hold it beside the cases that expect
    // none.
    const auto match = [](const char* reason, const char* confidence) {
        return std::optional(Engine::Match { QString::fromUtf8(reason), QString::fromUtf8(confidence) });
    };
    // "?!" and "..." both normalize to nothing, and two empty titles are no match. "Lake" is
    // contained in "Data Lake" but is too short to count. From Jon to Jane takes two edits, o to a
    // and an added e. Shared tokens give high when they cover the shorter title, as 3 of 3 in the
    // first meeting case, and medium when they do not, as 3 of 4 with Budget against Hiring. The
    // reason lists tokens alphabetically, hence "review, roadmap".
    const Case cases[] = {
        { "companies", "Acme Corp", "ACME Corp.", match("Exact normalized title match.", "high") },
        { "companies", "?!", "...", std::nullopt },
        { "concepts", "Kubernetes", "Kubernetes Migration", match("One title contains the other title.", "medium") },
        { "concepts", "Data Lake", "Lake", std::nullopt },
        { "concepts", "Kubernetes", "Kubernetis", match("Close spelling match: edit distance 1.", "medium") },
        { "people", "Jon Smith", "John Smith", match("Close spelling match: edit distance 1.", "medium") },
        { "people", "Jon Smith", "Jane Smith", match("Close spelling match: edit distance 2.", "medium") },
        { "people", "Al Smith", "Bo Smith", match("Close spelling match: edit distance 2.", "medium") },
        { "people", "Al Smith", "Bo Jones", std::nullopt },
        { "meetings", "Acme Pricing Roadmap", "Acme Pricing Roadmap Sync",
            match("Meeting titles share 3 meaningful tokens.", "high") },
        { "meetings", "Acme Pricing Roadmap Budget", "Acme Pricing Roadmap Hiring",
            match("Meeting titles share 3 meaningful tokens.", "medium") },
        { "topics", "Acme Pricing Roadmap Budget", "Acme Pricing Roadmap Hiring",
            match("Shares 3 meaningful title tokens: acme, pricing, roadmap.", "medium") },
        { "meetings", "Acme Pricing", "Acme Pricing Sync",
            match("Shares 2 meaningful title tokens: acme, pricing.", "high") },
        { "topics", "The Roadmap Review", "Roadmap Review",
            match("Shares 2 meaningful title tokens: review, roadmap.", "high") },
        { "topics", "Pricing Review", "Hiring Plan", std::nullopt },
    };
    for (const Case& c : cases) {
        // The two pages get different paths, so that they are not taken for one and the same page.
        const auto lhs = lintPage(QString::fromUtf8(c.lhs), QStringLiteral("/a/wikis/x/l.md"));
        const auto rhs = lintPage(QString::fromUtf8(c.rhs), QStringLiteral("/a/wikis/x/r.md"));
        EXPECT_EQ(Engine::matchReason(lhs, rhs, QString::fromUtf8(c.category)), c.expected) << c.lhs << " / " << c.rhs;
    }
}

// Equal titles would be an exact match of high confidence. Without this rule a page could be
// proposed for merging into itself, which would end with its removal.
TEST(SecondBrainLintEngine, APageNeverMatchesItself)
{
    const auto page = lintPage(QStringLiteral("Acme Corp"), QStringLiteral("/a/wikis/companies/acme.md"));
    EXPECT_EQ(Engine::matchReason(page, page, QStringLiteral("companies")), std::nullopt);
}

// The rules are asked in a fixed order: edited by the user, more title tokens, longer body, later
// date. The first one that tells the pages apart decides. If none does, the first argument wins,
// so the order in which the pages are passed matters.
TEST(SecondBrainLintEngine, PreferredTargetTakesTheFirstRuleThatSeparatesThePages)
{
    const QDateTime early = wikitest::utc("2026-01-01T00:00:00Z");
    const QDateTime late = wikitest::utc("2026-02-01T00:00:00Z");
    struct Case {
        const char* name;
        Engine::LintPage first;
        Engine::LintPage second;
        // Tells which argument is expected to survive as the target; the other one becomes the
        // source and is removed by a merge.
        bool firstWins;
    };
    // In the first case an edited page with one token and a body of one character beats three
    // tokens and a longer body, so a user's work is not merged away for a fuller page. A page
    // without a date loses to one with a date, and equal dates fall through to the first argument.
    const Case cases[] = {
        { "user-edited wins over more tokens and body", lintPage(QStringLiteral("Acme"), {}, QStringLiteral("x"), true),
            lintPage(QStringLiteral("Acme Anvil Works"), {}, QStringLiteral("a much longer body"), false), true },
        { "the other one user-edited", lintPage(QStringLiteral("Acme Anvil Works")),
            lintPage(QStringLiteral("Acme"), {}, {}, true), false },
        { "more tokens", lintPage(QStringLiteral("Acme")), lintPage(QStringLiteral("Acme Anvils")), false },
        { "longer body", lintPage(QStringLiteral("Acme"), {}, QStringLiteral("long body")),
            lintPage(QStringLiteral("ACME"), {}, QStringLiteral("short")), true },
        { "later date", lintPage(QStringLiteral("Acme"), {}, {}, false, early),
            lintPage(QStringLiteral("ACME"), {}, {}, false, late), false },
        { "a date beats none", lintPage(QStringLiteral("Acme")), lintPage(QStringLiteral("ACME"), {}, {}, false, early),
            false },
        { "equal dates keep the first", lintPage(QStringLiteral("Acme"), {}, {}, false, late),
            lintPage(QStringLiteral("ACME"), {}, {}, false, late), true },
        { "nothing separates them", lintPage(QStringLiteral("Acme")), lintPage(QStringLiteral("ACME")), true },
    };
    for (const Case& c : cases) {
        const Engine::LintPage& chosen = Engine::preferredTarget(c.first, c.second);
        // The function returns a reference to one of its arguments, so the addresses are compared.
        // That tells the pages apart even where their contents are equal, and it means the result
        // must not outlive the pages passed in.
        EXPECT_EQ(&chosen == &c.first, c.firstWins) << c.name;
    }
}

// Jon and John stand first in the list but match only by spelling, with medium confidence. The two
// Browns have equal normalized titles and high confidence, so their proposal moves to the front.
TEST(SecondBrainLintEngine, ProposalsOfACategoryAreSortedByConfidenceThenSourceTitle)
{
    const QList<Engine::LintPage> pages {
        lintPage(
            QStringLiteral("Jon Smith"), QStringLiteral("/a/wikis/people/jon.md"), QStringLiteral("longer body here")),
        lintPage(QStringLiteral("John Smith"), QStringLiteral("/a/wikis/people/john.md")),
        lintPage(QStringLiteral("Zed Brown"), QStringLiteral("/a/wikis/people/zed.md"), QStringLiteral("longer body")),
        lintPage(QStringLiteral("zed brown"), QStringLiteral("/a/wikis/people/zed2.md")),
    };
    const QList<SecondBrainLintProposal> proposals = Engine::mergeProposals(pages, QStringLiteral("people"));
    ASSERT_EQ(proposals.size(), 2);
    EXPECT_EQ(proposals[0].sourceTitle, QStringLiteral("zed brown"));
    EXPECT_EQ(proposals[0].targetTitle, QStringLiteral("Zed Brown"));
    EXPECT_EQ(proposals[0].confidence, QStringLiteral("high"));
    // Both names have two tokens, so the longer body decides: Jon's page stays and John's is the
    // source.
    EXPECT_EQ(proposals[1].sourceURL, QStringLiteral("/a/wikis/people/john.md"));
    EXPECT_EQ(proposals[1].targetURL, QStringLiteral("/a/wikis/people/jon.md"));
    EXPECT_EQ(proposals[1].confidence, QStringLiteral("medium"));
    for (const SecondBrainLintProposal& proposal : proposals) {
        // Proposals start out accepted; the user has to turn one down to keep it from being
        // applied.
        EXPECT_TRUE(proposal.accepted);
        EXPECT_EQ(proposal.kind, SecondBrainLintProposal::Kind::merge);
        EXPECT_EQ(proposal.category, QStringLiteral("people"));
    }
    EXPECT_NE(proposals[0].id, proposals[1].id);
    // A single page has nothing to be compared with.
    EXPECT_TRUE(Engine::mergeProposals(pages.mid(0, 1), QStringLiteral("people")).isEmpty());
}

// A higher rank sorts first. The comparison is exact, so "High" with a capital gets the same
// lowest rank as "low". Of the two categories tried here, just "meetings" is shown under another
// name.
TEST(SecondBrainLintEngine, ConfidenceRanksAndDisplayCategories)
{
    EXPECT_EQ(Engine::confidenceRank(QStringLiteral("high")), 3);
    EXPECT_EQ(Engine::confidenceRank(QStringLiteral("medium")), 2);
    EXPECT_EQ(Engine::confidenceRank(QStringLiteral("low")), 1);
    EXPECT_EQ(Engine::confidenceRank(QStringLiteral("High")), 1);
    EXPECT_EQ(Engine::displayCategory(QStringLiteral("meetings")), QStringLiteral("meeting overviews"));
    EXPECT_EQ(Engine::displayCategory(QStringLiteral("people")), QStringLiteral("people"));
}

// The pass checks people, companies, concepts, topics, claims and meetings in that order, unlike
// the alphabetical order of the scan. A category's proposals are reported right after its pages.
TEST(SecondBrainLintEngine, PassReportsEachStepOnTheMainThreadInOrder)
{
    FixtureWiki wiki;
    const std::vector<Report> reports = collect(wiki.root());
    // Each report of this run has the same total of 10, the number of visible pages in the
    // fixture.
    const auto report = [](const char* status, int scanned, const char* trace) {
        return Report { QString::fromUtf8(status), scanned, 10, QString::fromUtf8(trace), true };
    };
    // The count rises to 7, one for each page in the six categories. The three pages outside them
    // are in the total but are not checked, so the last report goes from 7 straight to 10. A found
    // proposal reads no new page and repeats the count 3.
    const std::vector<Report> expected {
        report("Scanning generated 2vo Vorez pages", 0, "[scope] generated pages only; source meetings excluded"),
        report("Checking people", 1, "[scan] wikis/people/ada.md"),
        report("Checking companies", 2, "[scan] wikis/companies/acme-corp.md"),
        report("Checking companies", 3, "[scan] wikis/companies/acme-corp-2.md"),
        report(
            "Found possible companies merge", 3, "[proposal] ACME Corp. -> Acme Corp: Exact normalized title match."),
        report("Checking concepts", 4, "[scan] wikis/concepts/acme-corp.md"),
        report("Checking topics", 5, "[scan] wikis/topics/roadmap.md"),
        report("Checking claims", 6, "[scan] wikis/claims/anvils.md"),
        report("Checking meeting overviews", 7, "[scan] wikis/meetings/weekly.md"),
        report("Review 1 proposed change", 10, "[result] 1 proposed lint change"),
    };
    EXPECT_EQ(reports, expected);
    // Checked one by one because equality of reports ignores the thread, and with the status text
    // as the message.
    for (const Report& r : reports) {
        EXPECT_TRUE(r.onMainThread) << r.status.toStdString();
    }
}

// The pass works on another thread and must stand still while a report runs, so that reports do
// not pile up or overtake each other. The test keeps the first report busy and looks whether
// anything moves in the meantime.
TEST(SecondBrainLintEngine, PassWaitsForEachReportBeforeGoingOn)
{
    FixtureWiki wiki;
    QObject context;
    int reports = 0;
    bool wentOn = false;
    // Declared before the call so that the callback can look at it. Reports arrive as events on
    // this thread, so the first one runs inside awaitResult() below, when the future has already
    // been assigned.
    QFuture<QList<SecondBrainLintProposal>> future;
    future
        = Engine::collectProposals(wiki.root(), &context, [&](const QString&, int, int, const std::optional<QString>&) {
              // Only the first report is held up. Later ones return at once but are still counted,
              // also when they arrive from within the loop of the first.
              if (++reports != 1) {
                  return;
              }
              // while the first report runs, the main thread's events go on: a pass that did not wait
              // would report again from here, or end
              QElapsedTimer held;
              held.start();
              // Handles events for 300 milliseconds with short sleeps between, which gives a pass
              // that does not wait time to deliver its next report.
              while (held.elapsed() < 300) {
                  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                  QThread::msleep(5);
              }
              // Both signs are needed: a second report shows that the pass went on, and a finished
              // future shows that it ended without another report.
              wentOn = reports > 1 || future.isFinished();
          });
    EXPECT_EQ(awaitResult(future).size(), 1);
    drainEvents();
    EXPECT_FALSE(wentOn);
    // One opening report, seven checked pages, one proposal and one closing report make 10. That
    // this equals the number of pages is a coincidence.
    EXPECT_EQ(reports, 10);
}

// The result keeps the order of the categories. The people proposal has medium confidence and
// still comes before the high one for companies, because sorting by confidence happens within a
// category.
TEST(SecondBrainLintEngine, PassReturnsTheProposalsOfEachCategoryOnce)
{
    FixtureWiki wiki;
    // The longer body makes this page the target, so the source title expected below is John
    // Smith.
    wiki.page(QStringLiteral("wikis/people/jon.md"), QStringLiteral("Jon Smith"),
        QStringLiteral("the longer body of the two"));
    wiki.page(QStringLiteral("wikis/people/john.md"), QStringLiteral("John Smith"));
    QObject context;
    const QList<SecondBrainLintProposal> proposals = awaitResult(Engine::collectProposals(
        wiki.root(), &context, [](const QString&, int, int, const std::optional<QString>&) {}));
    ASSERT_EQ(proposals.size(), 2);
    EXPECT_EQ(proposals[0].category, QStringLiteral("people"));
    EXPECT_EQ(proposals[0].sourceTitle, QStringLiteral("John Smith"));
    EXPECT_EQ(proposals[1].category, QStringLiteral("companies"));
    EXPECT_EQ(proposals[1].sourceURL, wiki.path(QStringLiteral("wikis/companies/acme-corp-2.md")));
    EXPECT_EQ(proposals[1].targetURL, wiki.path(QStringLiteral("wikis/companies/acme-corp.md")));
}

// A missing wikis folder is an empty wiki and not an error. The pass still sends its opening and
// closing reports, with a total of 0, and the closing status differs from the one used when there
// is something to review. The trace says "changes" for 0 and "change" for 1.
TEST(SecondBrainLintEngine, PassWithoutAWikiFolderFindsNothing)
{
    QTemporaryDir archive;
    const std::vector<Report> reports = collect(archive.path());
    const std::vector<Report> expected {
        { QStringLiteral("Scanning generated 2vo Vorez pages"), 0, 0,
            QStringLiteral("[scope] generated pages only; source meetings excluded"), true },
        { QStringLiteral("No merge proposals found"), 0, 0, QStringLiteral("[result] 0 proposed lint changes"), true },
    };
    EXPECT_EQ(reports, expected);
}

// The pass waits for each report, so one that can no longer be delivered must release it;
// otherwise the future would never finish.
TEST(SecondBrainLintEngine, PassStopsReportingWhenItsReceiverIsGone)
{
    FixtureWiki wiki;
    int reports = 0;
    auto context = std::make_unique<QObject>();
    auto future = Engine::collectProposals(
        wiki.root(), context.get(), [&reports](const QString&, int, int, const std::optional<QString>&) { ++reports; });
    // No events have run since the call, so even the first report has not been delivered yet and
    // none may be counted.
    context.reset();
    // the pass still ends, with its proposals, and none of its reports runs
    EXPECT_EQ(awaitResult(future).size(), 1);
    drainEvents();
    EXPECT_EQ(reports, 0);
}

// The raw value is parsed exactly: "merge" in lower case and an empty text give no kind instead of
// a default.
TEST(SecondBrainLintEngine, KindAndCategoryLabels)
{
    EXPECT_EQ(rawValue(SecondBrainLintProposal::Kind::merge), QStringLiteral("Merge"));
    EXPECT_EQ(fromRawValue<SecondBrainLintProposal::Kind>(u"Merge"), SecondBrainLintProposal::Kind::merge);
    EXPECT_EQ(fromRawValue<SecondBrainLintProposal::Kind>(u"merge"), std::nullopt);
    EXPECT_EQ(fromRawValue<SecondBrainLintProposal::Kind>(u""), std::nullopt);
    // The special label belongs to the exact name "meetings"; "MEETINGS" takes the general way and
    // becomes "Meetings". That way puts a capital at the start of each word, also after a hyphen,
    // and the rest in lower case. An empty category gives an empty label.
    const std::pair<const char*, const char*> labels[] = {
        { "people", "People" },
        { "companies", "Companies" },
        { "concepts", "Concepts" },
        { "topics", "Topics" },
        { "claims", "Claims" },
        { "meetings", "Meeting Overviews" },
        { "side notes", "Side Notes" },
        { "MEETINGS", "Meetings" },
        { "open-questions", "Open-Questions" },
        { "", "" },
    };
    for (const auto& [category, label] : labels) {
        SecondBrainLintProposal proposal;
        proposal.category = QString::fromUtf8(category);
        EXPECT_EQ(proposal.categoryLabel(), QString::fromUtf8(label)) << category;
    }
}
