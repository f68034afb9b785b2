// The "New 2vo Vorez" sheet's state over a window state on a temporary archive: dismissing and
// approving proposals, the suggestion run (also one that ends after the sheet closed) and the
// custom kind form, with the registry's refusals reported.
#include "MainWindow/NewWikiSheetState.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Indexing/WikiKindStore.h"
#include "Support/FutureCallback.h"
#include "Wiki/WikiKindProposer.h"

#include "App/MeetingWindowStateTestSupport.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QPromise>

#include <gtest/gtest.h>

namespace newwikitest {
namespace {

using Result = WikiKindProposer::Result;

// Drives a sheet state object against a window state and the shared proposal store, with the
// window's two closures replaced by recorders. Setup stores two proposals, loads them and installs
// the closures: one logs the approved kind and answers with the fixture's refusal, the other hands
// out a promise that the test finishes itself. Loading ends later than the call that starts it, so
// the tests wait for the sidebar and drain events before they read the reloaded lists.
WikiKindProposal proposal(const QString& slug, const QString& name, const QString& rationale)
{
    WikiKindProposal made;
    made.kindSpec.slug = slug;
    made.kindSpec.displayName = name;
    made.kindSpec.entityNoun = QStringLiteral("entry");
    made.kindSpec.iconSystemName = QStringLiteral("building.2");
    // A fixed time makes two proposals built from the same arguments carry the same dates in every
    // run.
    made.kindSpec.createdAt = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    made.rationale = rationale;
    made.proposedAt = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    return made;
}

// Keeps the list order, so an expectation on slugs checks the order of the proposals as well as
// which ones are there.
QStringList slugs(const QList<WikiKindProposal>& proposals)
{
    QStringList list;
    for (const auto& item : proposals) {
        list << item.kindSpec.slug;
    }
    return list;
}

// The fixture has the same name as the class under test. Inside this namespace the plain name
// means the fixture, so the class is written with leading colons throughout.
class NewWikiSheetState : public windowstatetest::ArchiveFixture {
protected:
    void SetUp() override
    {
        // The store is filled before the first load, so the window state finds both proposals when
        // it reads the lists.
        WikiKindStore::shared()->saveProposals(
            { proposal(QStringLiteral("companies"), QStringLiteral("Companies"), QStringLiteral("Firms recur.")),
                proposal(QStringLiteral("projects"), QStringLiteral("Projects"), QString()) });
        reload();
        // The tests below take first() for companies and last() for projects, so a different order
        // stops the test here.
        ASSERT_EQ(
            slugs(state.wikiProposals()), (QStringList { QStringLiteral("companies"), QStringLiteral("projects") }));
        // The refusal is read at the time of the call, so a test can set or clear it after setup.
        // An empty optional means the kind was accepted.
        state.onApproveWikiKind = [this](const WikiKindSpec& kind) -> std::optional<QString> {
            approved.append(kind);
            return refusal;
        };
        // Returns the future of a promise that is still open, which keeps the run going until the
        // test ends it. Each call appends its own promise, so the newest run is runs.last().
        state.onGenerateWikiProposals = [this] {
            ++suggestionRuns;
            runs.append(FutureCallback::startedPromise<Result>());
            return runs.last()->future();
        };
    }

    // An ASSERT that fails in this helper returns from the helper only; the calling test records
    // the failure and carries on.
    void reload()
    {
        drainEvents();
        state.loadIndexes();
        ASSERT_TRUE(waitForSidebar(state));
        drainEvents();
    }

    void answer(const Result& result)
    {
        // The result has to be added before finish(), because a finished promise ignores later
        // results.
        runs.last()->addResult(result);
        runs.last()->finish();
        // The null check lets the wait end at once when a test has already destroyed the sheet;
        // otherwise it lasts until the sheet has taken in the result.
        ASSERT_TRUE(spinUntil([&] { return !sheet || !sheet->isGenerating(); }));
        // The end of a run also reloads the lists, so the helper waits for that before the caller
        // reads them.
        ASSERT_TRUE(waitForSidebar(state));
        drainEvents();
    }

    // Declared before the sheet, which is built on it: members are destroyed in reverse order, so
    // the sheet goes first and never outlives its window state.
    MeetingWindowState state;
    // Held by pointer so that a test can close the sheet in the middle of a run.
    std::unique_ptr<::NewWikiSheetState> sheet = std::make_unique<::NewWikiSheetState>(state);
    QList<WikiKindSpec> approved;
    // Holds the bare reason. The sheet adds its own words in front of it before showing it.
    std::optional<QString> refusal;
    int suggestionRuns = 0;
    // A QPromise can be moved but not copied, so the list holds shared pointers.
    QList<std::shared_ptr<QPromise<Result>>> runs;
};

} // namespace

TEST_F(NewWikiSheetState, DismissRemovesTheProposalFromTheFileAndTheList)
{
    int changes = 0;
    QObject::connect(sheet.get(), &::NewWikiSheetState::changed, [&changes] { ++changes; });
    sheet->dismiss(QStringLiteral("companies"));
    // Read straight after the call, with no events processed in between: the file must change
    // before dismiss() returns, while the sheet's list may follow with the reload.
    EXPECT_EQ(slugs(WikiKindStore::shared()->proposals()), QStringList { QStringLiteral("projects") });
    ASSERT_TRUE(waitForSidebar(state));
    drainEvents();
    EXPECT_EQ(slugs(sheet->proposals()), QStringList { QStringLiteral("projects") });
    // Only a lower bound is checked, because the reload may bring further notifications.
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(sheet->isApproved(QStringLiteral("companies")));
    EXPECT_TRUE(approved.isEmpty());
}

TEST_F(NewWikiSheetState, ApproveSendsTheKindAndMarksItsRow)
{
    // Taken as a copy, since the approval starts a reload of the list it comes from.
    const WikiKindSpec kind = sheet->proposals().first().kindSpec;
    sheet->approveProposal(kind);
    ASSERT_EQ(approved.size(), 1);
    EXPECT_EQ(approved.first(), kind);
    EXPECT_TRUE(sheet->isApproved(QStringLiteral("companies")));
    EXPECT_FALSE(sheet->isApproved(QStringLiteral("projects")));
    EXPECT_FALSE(sheet->proposalRefusal(QStringLiteral("companies")));
    // the lists are read again (the closure added nothing here, so the proposal stays listed)
    ASSERT_TRUE(waitForSidebar(state));
    EXPECT_EQ(sheet->proposals().size(), 2);

    // without an approve closure the row is only marked
    state.onApproveWikiKind = nullptr;
    sheet->approveProposal(sheet->proposals().last().kindSpec);
    EXPECT_TRUE(sheet->isApproved(QStringLiteral("projects")));
    // Still the one kind from the first approval, so marking the second row sent nothing.
    EXPECT_EQ(approved.size(), 1);
}

TEST_F(NewWikiSheetState, ARefusedProposalShowsTheRefusalInsteadOfBuilding)
{
    refusal = QStringLiteral("A wiki named 'companies' already exists.");
    sheet->approveProposal(sheet->proposals().first().kindSpec);
    EXPECT_EQ(sheet->proposalRefusal(QStringLiteral("companies")),
        QStringLiteral("Couldn't add 2vo Vorez: A wiki named 'companies' already exists."));
    EXPECT_FALSE(sheet->isApproved(QStringLiteral("companies")));
    // Refusals are kept by slug, so the other row stays without one.
    EXPECT_FALSE(sheet->proposalRefusal(QStringLiteral("projects")));
}

TEST_F(NewWikiSheetState, ASuggestionRunReportsItsOutcome)
{
    const struct {
        const char* name;
        Result result;
        QString message;
    } cases[] = {
        { "nothing new", Result(QList<WikiKindProposal>()), ::NewWikiSheetState::nothingNewMessage() },
        { "proposals",
            Result(
                QList<WikiKindProposal> { proposal(QStringLiteral("vendors"), QStringLiteral("Vendors"), QString()) }),
            QString() },
        { "failure", Result(std::unexpected(LocalStructuredLLM::Failure(CleanupBackendError::unavailable()))),
            QStringLiteral("Suggestion run failed: ")
                + LocalStructuredLLM::errorDescription(
                    LocalStructuredLLM::Failure(CleanupBackendError::unavailable())) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The counter runs on through all the cases, so each case compares with its own starting
        // value.
        const int runsBefore = suggestionRuns;
        sheet->generateProposals();
        EXPECT_TRUE(sheet->isGenerating());
        // A new run clears the message of the one before it. Without that, the second case would
        // still show the "nothing new" text of the first.
        EXPECT_FALSE(sheet->generateMessage());
        EXPECT_FALSE(sheet->showsEmptyList());
        sheet->generateProposals(); // one run at a time
        EXPECT_EQ(suggestionRuns, runsBefore + 1);
        answer(row.result);
        EXPECT_FALSE(sheet->isGenerating());
        // A missing message is turned into an empty string, which lets the table describe a run
        // without a message by a plain QString.
        EXPECT_EQ(sheet->generateMessage().value_or(QString()), row.message);
        // The list comes from the store and not from the result: the closure here saves nothing,
        // so even the run that returns "vendors" leaves the two stored proposals.
        EXPECT_EQ(sheet->proposals().size(), 2) << "the stored list did not change";
    }
}

TEST_F(NewWikiSheetState, ARunEndedAfterTheSheetClosedStillReloadsTheLists)
{
    sheet->generateProposals();
    // Closed while the promise is still open, so the end of the run arrives with no sheet left to
    // handle it.
    sheet.reset();
    // Saved before the run ends, so the reload that follows finds "vendors" in place of the two
    // proposals from setup.
    WikiKindStore::shared()->saveProposals(
        { proposal(QStringLiteral("vendors"), QStringLiteral("Vendors"), QString()) });
    runs.last()->addResult(
        Result(QList<WikiKindProposal> { proposal(QStringLiteral("vendors"), QStringLiteral("Vendors"), QString()) }));
    runs.last()->finish();
    EXPECT_TRUE(spinUntil([this] { return slugs(state.wikiProposals()) == QStringList { QStringLiteral("vendors") }; }))
        << slugs(state.wikiProposals()).join(u',').toStdString();
}

TEST_F(NewWikiSheetState, WithoutASuggestionClosureTheButtonDoesNothing)
{
    state.onGenerateWikiProposals = nullptr;
    sheet->generateProposals();
    // The sheet must not enter the generating state here, as there would be no future to end it.
    EXPECT_FALSE(sheet->isGenerating());
    EXPECT_FALSE(sheet->generateMessage());
}

TEST_F(NewWikiSheetState, CreateSendsTheTrimmedKindAndEmptiesTheForm)
{
    sheet->setCustomName(QStringLiteral("Product Areas"));
    sheet->setCustomNoun(QStringLiteral("Area"));
    sheet->setCustomHint(QStringLiteral("  hint  "));
    sheet->setCustomIcon(QStringLiteral("globe"));
    ASSERT_TRUE(sheet->canCreate());
    // The second of slack lets a creation time cut to whole seconds still pass the comparison
    // below.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    sheet->create();
    ASSERT_EQ(approved.size(), 1);
    const WikiKindSpec& sent = approved.first();
    // The slug is derived from the name: "Product Areas" is lowercased and its space becomes a
    // hyphen. The noun is lowercased too, and the hint loses its outer blanks.
    EXPECT_EQ(sent.slug, QStringLiteral("product-areas"));
    EXPECT_EQ(sent.displayName, QStringLiteral("Product Areas"));
    EXPECT_EQ(sent.entityNoun, QStringLiteral("area"));
    EXPECT_EQ(sent.extractionHint, QStringLiteral("hint"));
    EXPECT_EQ(sent.iconSystemName, QStringLiteral("globe"));
    EXPECT_GE(sent.createdAt, before);
    EXPECT_TRUE(sheet->isApproved(QStringLiteral("product-areas")));
    EXPECT_EQ(sheet->customName(), QString());
    EXPECT_EQ(sheet->customNoun(), QString());
    EXPECT_EQ(sheet->customHint(), QString());
    // Only the text fields are emptied; the chosen icon stays for the next kind.
    EXPECT_EQ(sheet->customIcon(), QStringLiteral("globe"));
    EXPECT_FALSE(sheet->createRefusal());
}

TEST_F(NewWikiSheetState, ANameOfBlanksCannotBeCreated)
{
    EXPECT_EQ(sheet->customIcon(), QStringLiteral("folder"));
    for (const QString& name : { QString(), QStringLiteral(" \t  "), QStringLiteral("\t") }) {
        sheet->setCustomName(name);
        EXPECT_FALSE(sheet->canCreate()) << name.toStdString();
        // Called although canCreate() is false, so create() has to check the name itself and not
        // rely on a disabled button.
        sheet->create();
    }
    EXPECT_TRUE(approved.isEmpty());
    sheet->setCustomName(QStringLiteral(" x "));
    EXPECT_TRUE(sheet->canCreate());
}

TEST_F(NewWikiSheetState, ARefusedCustomKindKeepsTheFormAndShowsWhy)
{
    // The name is not blank, so the form lets it through and the refusal comes from the closure.
    refusal = QStringLiteral("'!!!' isn't a usable wiki name.");
    sheet->setCustomName(QStringLiteral("!!!"));
    sheet->setCustomNoun(QStringLiteral("thing"));
    sheet->setCustomHint(QStringLiteral("anything"));
    sheet->create();
    EXPECT_EQ(sheet->createRefusal(), QStringLiteral("Couldn't add 2vo Vorez: '!!!' isn't a usable wiki name."));
    EXPECT_EQ(sheet->customName(), QStringLiteral("!!!"));
    EXPECT_EQ(sheet->customNoun(), QStringLiteral("thing"));
    EXPECT_EQ(sheet->customHint(), QStringLiteral("anything"));
    EXPECT_FALSE(sheet->isApproved(QStringLiteral("untitled")));

    refusal.reset();
    // Only the name is replaced. The noun and hint are still those of the refused attempt, and the
    // accepted one clears the message.
    sheet->setCustomName(QStringLiteral("Things"));
    sheet->create();
    EXPECT_FALSE(sheet->createRefusal());
}

} // namespace newwikitest
