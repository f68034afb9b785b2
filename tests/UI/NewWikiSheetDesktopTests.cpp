// The "New 2vo Vorez" sheet over a plain window and a window state on a temporary archive whose
// registry holds two proposals, driven with real clicks and keys.
#include "UI/NewWikiSheet/NewWikiSheet.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Indexing/WikiKindStore.h"
#include "Support/FutureCallback.h"
#include "Wiki/WikiKindProposer.h"

#include "UI/ThemeColors.h"

#include "App/MeetingWindowStateTestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SheetDesktopRig.h"

namespace newwikidesktoptest {
namespace {

using Result = WikiKindProposer::Result;

// Each test acts on the sheet through the rig's clicks and keys, lets the event loop catch up,
// then compares the widgets, the proposal store and the recorded callbacks. SetUp fixes the order:
// seed the store, load the state, replace its two callbacks with recorders, then show the sheet.
// From there a click on Approve or Create ends in `approved` and is answered with `refusal`, while
// a click on the suggest button leaves an open promise in `runs` until answer() resolves it.
WikiKindProposal proposal(const QString& slug, const QString& name, const QString& icon, const QString& rationale)
{
    WikiKindProposal made;
    made.kindSpec.slug = slug;
    made.kindSpec.displayName = name;
    made.kindSpec.entityNoun = QStringLiteral("entry");
    made.kindSpec.iconSystemName = icon;
    // A fixed instant in UTC gives both seeds the same times in every run and in every time zone.
    made.kindSpec.createdAt = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    made.rationale = rationale;
    made.proposedAt = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    return made;
}

// The fixture has the name of the class it tests, so inside this namespace the plain name means
// the fixture and the sheet itself must be written `::NewWikiSheet`.
class NewWikiSheet : public windowstatetest::ArchiveFixture, protected SheetDesktopRig {
protected:
    void SetUp() override
    {
        // The seeds must be in the store before loadIndexes() below, which is how the state comes
        // to hold them. The second one has an empty rationale on purpose, for the check that such
        // a row has no rationale label.
        WikiKindStore::shared()->saveProposals({ proposal(QStringLiteral("companies"), QStringLiteral("Companies"),
                                                     QStringLiteral("building.2"),
                                                     QStringLiteral("Many meetings name firms.")),
            proposal(QStringLiteral("projects"), QStringLiteral("Projects"), QStringLiteral("briefcase"), QString()) });
        drainEvents();
        state.loadIndexes();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // state that has not loaded.
        ASSERT_TRUE(waitForSidebar(state));
        drainEvents();
        // Records the kind first and answers afterwards, so a refused kind is counted in
        // `approved` too. No value means accepted and a text is the reason for refusing. `refusal`
        // is read at the time of the call, so a test has to set it before it clicks.
        state.onApproveWikiKind = [this](const WikiKindSpec& kind) -> std::optional<QString> {
            approved.append(kind);
            return refusal;
        };
        // Each start adds a promise that is left unfinished, which holds the sheet in its
        // generating state for as long as a test wants to look at it. The promises sit behind
        // shared pointers because QPromise can be moved but not copied.
        state.onGenerateWikiProposals = [this] {
            runs.append(FutureCallback::startedPromise<Result>());
            return runs.last()->future();
        };
        sheet = std::make_unique<::NewWikiSheet>(state, &parent);
        present(sheet.get());
    }

    // Rows are found by object name, the prefix plus the slug, as in `proposalRow_companies`. The
    // result is null when the list has no such row, and the lookup is repeated on each call, so
    // callers don't hold on to a row while the list changes.
    QWidget* row(const QString& slug) const
    {
        return sheet->findChild<QWidget*>(QStringLiteral("proposalRow_") + slug);
    }
    // A missing row and a hidden row both count as not shown.
    bool rowShown(const QString& slug) const
    {
        QWidget* found = row(slug);
        return found != nullptr && found->isVisible();
    }

    // Ends the latest run with `result` and returns once the sheet has left its generating state
    // and the sidebar has settled. A click that starts a run must come first. The assertions
    // inside return from this helper, not from the test that called it.
    void answer(const Result& result)
    {
        ASSERT_FALSE(runs.isEmpty()) << "no suggestion run was started";
        // The result has to go in before finish(), since a finished promise takes no more results.
        runs.last()->addResult(result);
        runs.last()->finish();
        ASSERT_TRUE(spinUntil([this] { return !sheet->sheetState().isGenerating(); }));
        ASSERT_TRUE(waitForSidebar(state));
        drainEvents();
    }

    // Members are destroyed in reverse order, so the sheet goes before the state it was built on.
    // Both go before the base classes.
    MeetingWindowState state;
    std::unique_ptr<::NewWikiSheet> sheet;
    QList<WikiKindSpec> approved;
    std::optional<QString> refusal;
    QList<std::shared_ptr<QPromise<Result>>> runs;
};

} // namespace

// Looks at the sheet at rest: two proposals are loaded and no run has started, so neither the
// empty-list text nor a run message may show.
TEST_F(NewWikiSheet, ShowsTheProposalsAndEveryControl)
{
    EXPECT_EQ(sheet->width(), 480);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(text(QStringLiteral("titleLabel")), QStringLiteral("New 2vo Vorez"));
    EXPECT_FALSE(control<QLabel>(QStringLiteral("sparklesIcon"))->pixmap().isNull());
    EXPECT_EQ(text(QStringLiteral("explanationLabel")),
        QStringLiteral(
            "2vo Vorezs are folders of dossiers built from your meetings by the local model \u2014 like the People "
            "index, for any category. Approve a suggestion or define your own."));
    EXPECT_EQ(text(QStringLiteral("suggestionsLabel")), QStringLiteral("Suggestions"));
    EXPECT_EQ(buttonText(QStringLiteral("suggestButton")), QStringLiteral("Suggest 2vo Vorezs"));
    EXPECT_FALSE(control<QPushButton>(QStringLiteral("suggestButton"))->icon().isNull());
    EXPECT_FALSE(shown(QStringLiteral("emptyListLabel")));
    EXPECT_FALSE(shown(QStringLiteral("generateMessageLabel")));

    ASSERT_TRUE(rowShown(QStringLiteral("companies")));
    ASSERT_TRUE(rowShown(QStringLiteral("projects")));
    QWidget* companies = row(QStringLiteral("companies"));
    EXPECT_EQ(control<QLabel>(companies, QStringLiteral("proposalName"))->text(), QStringLiteral("Companies"));
    EXPECT_EQ(control<QLabel>(companies, QStringLiteral("proposalRationale"))->text(),
        QStringLiteral("Many meetings name firms."));
    EXPECT_FALSE(control<QLabel>(companies, QStringLiteral("proposalIcon"))->pixmap().isNull());
    EXPECT_EQ(control<QPushButton>(companies, QStringLiteral("dismissButton"))->text(), QStringLiteral("Dismiss"));
    EXPECT_EQ(control<QPushButton>(companies, QStringLiteral("approveButton"))->text(), QStringLiteral("Approve"));
    // A null lookup proves that the label was not created at all; a hidden label would still be
    // found.
    EXPECT_EQ(row(QStringLiteral("projects"))->findChild<QLabel*>(QStringLiteral("proposalRationale")), nullptr)
        << "an empty rationale shows no line";

    EXPECT_EQ(text(QStringLiteral("defineLabel")), QStringLiteral("Define your own"));
    EXPECT_EQ(
        control<QLineEdit>(QStringLiteral("nameField"))->placeholderText(), QStringLiteral("Name (e.g. Companies)"));
    EXPECT_EQ(
        control<QLineEdit>(QStringLiteral("nounField"))->placeholderText(), QStringLiteral("Singular (e.g. company)"));
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("nounField"))->width(), 150);
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("hintField"))->placeholderText(),
        QStringLiteral("What counts as one? (guides extraction)"));
    auto* icons = control<QComboBox>(QStringLiteral("iconPicker"));
    ASSERT_EQ(icons->count(), 12);
    EXPECT_EQ(icons->accessibleName(), QStringLiteral("Icon"));
    // The picker must list the icons in the order of allowedIcons(). The test that creates a kind
    // relies on this when it uses an index from that list as the picker's index.
    for (int i = 0; i < icons->count(); ++i) {
        EXPECT_EQ(icons->itemData(i).toString(), WikiKindSpec::allowedIcons().at(i));
        EXPECT_FALSE(icons->itemIcon(i).isNull());
    }
    EXPECT_EQ(icons->currentData().toString(), QStringLiteral("folder"));
    EXPECT_EQ(buttonText(QStringLiteral("createButton")), QStringLiteral("Create 2vo Vorez"));
    EXPECT_FALSE(control(QStringLiteral("createButton"))->isEnabled());
    EXPECT_EQ(buttonText(QStringLiteral("doneButton")), QStringLiteral("Done"));
    screenshot(QStringLiteral("new-wiki-sheet"));

    // The spy is attached before the key press so that the signal can't be missed; Escape must
    // finish the dialog exactly once.
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    tapKey(XK_Escape);
    ASSERT_TRUE(spinUntil([this] { return !sheet->isVisible(); }));
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(NewWikiSheet, DismissRemovesOneProposalFromTheFileAndTheList)
{
    // The search starts at the row because each proposal's buttons share the same object names.
    click(control(row(QStringLiteral("companies")), QStringLiteral("dismissButton")));
    ASSERT_TRUE(waitForSidebar(state));
    ASSERT_TRUE(spinUntil([this] { return !rowShown(QStringLiteral("companies")); }));
    EXPECT_TRUE(rowShown(QStringLiteral("projects")));
    // Reads the store again instead of trusting the list, so a row that was merely hidden would
    // fail here.
    const auto stored = WikiKindStore::shared()->proposals();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().kindSpec.slug, QStringLiteral("projects"));
    EXPECT_TRUE(approved.isEmpty());
}

TEST_F(NewWikiSheet, ApproveSendsTheKindAndShowsBuilding)
{
    click(control(row(QStringLiteral("projects")), QStringLiteral("approveButton")));
    // There is no wait before this check: the callback must have run by the time click() returns.
    ASSERT_EQ(approved.size(), 1);
    EXPECT_EQ(approved.first().slug, QStringLiteral("projects"));
    EXPECT_EQ(approved.first().displayName, QStringLiteral("Projects"));
    ASSERT_TRUE(waitForSidebar(state));
    // The row is looked up again on each poll and tested for null first, so the wait also holds up
    // if the row is absent for a moment.
    ASSERT_TRUE(spinUntil([this] {
        return row(QStringLiteral("projects"))
            && row(QStringLiteral("projects"))->findChild<QLabel*>(QStringLiteral("buildingLabel"));
    }));
    QWidget* projects = row(QStringLiteral("projects"));
    EXPECT_EQ(control<QLabel>(projects, QStringLiteral("buildingLabel"))->text(), QStringLiteral("Building\u2026"));
    // Building replaces the button in the approved row alone; the other proposal can still be
    // approved.
    EXPECT_EQ(projects->findChild<QPushButton*>(QStringLiteral("approveButton")), nullptr);
    EXPECT_NE(row(QStringLiteral("companies"))->findChild<QPushButton*>(QStringLiteral("approveButton")), nullptr);
    screenshot(QStringLiteral("new-wiki-sheet-building"));
}

TEST_F(NewWikiSheet, ARefusedProposalShowsTheRefusalInRed)
{
    // Set before the click, because the callback answers with whatever `refusal` holds when it is
    // called.
    refusal = QStringLiteral("A wiki named 'companies' already exists.");
    click(control(row(QStringLiteral("companies")), QStringLiteral("approveButton")));
    ASSERT_TRUE(spinUntil([this] {
        return row(QStringLiteral("companies"))
            && row(QStringLiteral("companies"))->findChild<QLabel*>(QStringLiteral("refusalLabel"));
    }));
    QWidget* companies = row(QStringLiteral("companies"));
    EXPECT_EQ(control<QLabel>(companies, QStringLiteral("refusalLabel"))->text(),
        QStringLiteral("Couldn't add 2vo Vorez: A wiki named 'companies' already exists."));
    // A refused kind must not look as if it were being built.
    EXPECT_EQ(companies->findChild<QLabel*>(QStringLiteral("buildingLabel")), nullptr);
}

// Two runs in a row on the same button, the first ending with an empty list and the second with an
// error, so the test also covers the change from one message to the next.
TEST_F(NewWikiSheet, TheSuggestionRunShowsItsProgressAndOutcome)
{
    auto* suggest = control<QPushButton>(QStringLiteral("suggestButton"));
    click(suggest);
    ASSERT_EQ(runs.size(), 1);
    // The promise is still open here, so the busy text and the disabled button last until answer()
    // is called.
    EXPECT_EQ(suggest->text(), QStringLiteral("Analyzing meetings\u2026"));
    EXPECT_FALSE(suggest->isEnabled());
    screenshot(QStringLiteral("new-wiki-sheet-analyzing"));
    answer(Result(QList<WikiKindProposal>()));
    EXPECT_TRUE(suggest->isEnabled());
    EXPECT_EQ(suggest->text(), QStringLiteral("Suggest 2vo Vorezs"));
    // Checked against the state's own message and then against the literal text, so a change of
    // wording in the state fails the second check.
    EXPECT_EQ(text(QStringLiteral("generateMessageLabel")), ::NewWikiSheetState::nothingNewMessage());
    EXPECT_EQ(text(QStringLiteral("generateMessageLabel")),
        QStringLiteral(
            "Nothing new to suggest \u2014 either too few meetings are digested yet, or the existing 2vo Vorezs "
            "already cover the archive."));

    click(suggest);
    ASSERT_EQ(runs.size(), 2);
    // Starting a new run clears the message of the previous one before any result arrives.
    EXPECT_FALSE(shown(QStringLiteral("generateMessageLabel")));
    const LocalStructuredLLM::Failure failure(CleanupBackendError::unavailable());
    // std::unexpected fills the error side of the result. A failed run must leave the proposals
    // already listed in place.
    answer(Result(std::unexpected(failure)));
    EXPECT_EQ(text(QStringLiteral("generateMessageLabel")),
        QStringLiteral("Suggestion run failed: ") + LocalStructuredLLM::errorDescription(failure));
    EXPECT_TRUE(rowShown(QStringLiteral("companies")));
    EXPECT_TRUE(rowShown(QStringLiteral("projects")));
}

TEST_F(NewWikiSheet, WithNoProposalsTheEmptyTextShowsUntilARunStarts)
{
    // SetUp has already shown two proposals, so the store is emptied and the state loaded again
    // under the open sheet, which has to follow the change.
    WikiKindStore::shared()->saveProposals({});
    drainEvents();
    state.loadIndexes();
    ASSERT_TRUE(waitForSidebar(state));
    ASSERT_TRUE(spinUntil([this] { return shown(QStringLiteral("emptyListLabel")); }));
    EXPECT_EQ(text(QStringLiteral("emptyListLabel")),
        QStringLiteral(
            "No pending suggestions. The local model proposes 2vo Vorezs once it has digested enough meetings "
            "\u2014 or ask it now."));
    EXPECT_FALSE(rowShown(QStringLiteral("companies")));
    click(QStringLiteral("suggestButton"));
    // The empty text gives way while the run is open and comes back once the run ends with
    // nothing.
    EXPECT_FALSE(shown(QStringLiteral("emptyListLabel")));
    answer(Result(QList<WikiKindProposal>()));
    EXPECT_TRUE(shown(QStringLiteral("emptyListLabel")));
}

TEST_F(NewWikiSheet, CreateSendsTheTypedKindEmptiesTheFieldsAndKeepsTheIcon)
{
    auto* name = control<QLineEdit>(QStringLiteral("nameField"));
    auto* create = control<QPushButton>(QStringLiteral("createButton"));
    typeInto(name, "   ");
    EXPECT_FALSE(create->isEnabled()) << "a name of blanks";
    // Cleared first, since otherwise the blanks would stay in the field together with the name
    // typed next.
    name->clear();
    typeInto(name, "Product Areas");
    typeInto(control<QLineEdit>(QStringLiteral("nounField")), "Area");
    typeInto(control<QLineEdit>(QStringLiteral("hintField")), "  hint  ");
    EXPECT_TRUE(create->isEnabled());

    auto* icons = control<QComboBox>(QStringLiteral("iconPicker"));
    choose(icons, int(WikiKindSpec::allowedIcons().indexOf(QStringLiteral("globe"))));
    EXPECT_EQ(icons->currentData().toString(), QStringLiteral("globe"));

    click(create);
    ASSERT_EQ(approved.size(), 1);
    // The kind is derived from the typed text: "Product Areas" gives the slug `product-areas` and
    // keeps its capitals as the display name, the noun "Area" is lowered to "area", and "  hint  "
    // loses its outer blanks.
    EXPECT_EQ(approved.first().slug, QStringLiteral("product-areas"));
    EXPECT_EQ(approved.first().displayName, QStringLiteral("Product Areas"));
    EXPECT_EQ(approved.first().entityNoun, QStringLiteral("area"));
    EXPECT_EQ(approved.first().extractionHint, QStringLiteral("hint"));
    EXPECT_EQ(approved.first().iconSystemName, QStringLiteral("globe"));
    // After an accepted kind the three text fields are empty, which disables Create again, while
    // the chosen icon stays.
    EXPECT_EQ(name->text(), QString());
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("nounField"))->text(), QString());
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("hintField"))->text(), QString());
    EXPECT_EQ(icons->currentData().toString(), QStringLiteral("globe"));
    EXPECT_FALSE(create->isEnabled());
}

TEST_F(NewWikiSheet, ARefusedCustomKindKeepsTheFieldsAndShowsWhyInRed)
{
    refusal = QStringLiteral("A wiki named 'people' already exists.");
    typeInto(control<QLineEdit>(QStringLiteral("nameField")), "People");
    typeInto(control<QLineEdit>(QStringLiteral("nounField")), "person");
    click(QStringLiteral("createButton"));
    // One entry although the kind is refused, because the callback records before it answers.
    ASSERT_EQ(approved.size(), 1);
    ASSERT_TRUE(spinUntil([this] { return shown(QStringLiteral("createRefusalLabel")); }));
    EXPECT_EQ(text(QStringLiteral("createRefusalLabel")),
        QStringLiteral("Couldn't add 2vo Vorez: A wiki named 'people' already exists."));
    // WindowText is the palette role a QLabel draws its text with, so this compares the colour of
    // the message itself.
    EXPECT_EQ(control<QLabel>(QStringLiteral("createRefusalLabel"))->palette().color(QPalette::WindowText),
        ThemeColors::systemRed());
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("nameField"))->text(), QStringLiteral("People"));
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("nounField"))->text(), QStringLiteral("person"));
    screenshot(QStringLiteral("new-wiki-sheet-refused"));

    QSignalSpy finished(sheet.get(), &QDialog::finished);
    click(QStringLiteral("doneButton"));
    ASSERT_TRUE(spinUntil([this] { return !sheet->isVisible(); }));
    EXPECT_EQ(finished.count(), 1);
}

} // namespace newwikidesktoptest
