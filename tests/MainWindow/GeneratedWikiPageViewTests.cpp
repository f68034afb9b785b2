// The generated page view's header, autosave, rename, type change, links and lifecycle, over its
// widget-free state on a manual clock.
#include "GeneratedWikiPageViewStateTestSupport.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pageviewtest;
using namespace std::chrono_literals;

namespace {

// A recorded write carries the url of the page it was made for, so comparing it with these two
// shows which page a draft went to.
const QString acmeUrl = QStringLiteral("/archive/wikis/companies/acme.md");
const QString danaUrl = QStringLiteral("/archive/wikis/people/dana.md");

// The body splits into two blocks: the heading is block 0 and the paragraph is block 1, so tests
// that edit the paragraph open block 1 with "Makes anvils.". Changing this text means changing
// those calls and the expected bodies too. Each call builds a new page, so a test can alter its
// copy and still compare with the original.
GeneratedWikiPage acmePage()
{
    return fixturePage(
        acmeUrl, QStringLiteral("Acme"), QStringLiteral("company"), QStringLiteral("# Acme\n\nMakes anvils."));
}

// Types `text` over the page's paragraph and leaves the editor with Escape: the draft holds it and
// its autosave waits.
void typeOverParagraph(StateRig& rig, const QString& text)
{
    rig.state.startEditingBlock(1, QStringLiteral("Makes anvils."));
    rig.state.setEditingBlockText(text);
    rig.state.cancelEditingBlock();
}

} // namespace

// The rig's constructor has already called appear() once, so the first checks see the result of
// that call and the explicit call further down is the second one.
TEST(GeneratedWikiPageView, AppearTakesTheBodyAndTitleOnlyIntoEmptyFields)
{
    StateRig rig(acmePage());
    EXPECT_EQ(rig.state.draftBody(), acmePage().body);
    EXPECT_EQ(rig.state.lastSavedBody(), acmePage().body);
    EXPECT_EQ(rig.state.renameDraft(), QStringLiteral("Acme"));
    EXPECT_EQ(rig.state.saveStatus(), QStringLiteral("Saved"));

    rig.state.scheduleAutosave(QStringLiteral("edited"));
    rig.state.setRenameDraft(QStringLiteral("Acme Holdings"));
    // The rename field is no longer empty here, so this second call must leave the typed name
    // alone instead of putting "Acme" back.
    rig.state.appear();
    EXPECT_EQ(rig.state.renameDraft(), QStringLiteral("Acme Holdings"));
}

// The first edit is made at 0 ms and alone would be written at 800 ms. The second, at 500 ms,
// replaces that wait with its own, due at 500 + 800 = 1300 ms.
TEST(GeneratedWikiPageView, TwoEditsHalfASecondApartWriteOnceTheSecondTextEightHundredMsAfterIt)
{
    StateRig rig(acmePage());
    rig.state.startEditingBlock(1, QStringLiteral("Makes anvils."));
    rig.state.setEditingBlockText(QStringLiteral("Makes anvils and rockets."));
    // The status changes with the edit itself, before any write has been tried.
    EXPECT_EQ(rig.state.saveStatus(), QStringLiteral("Saving..."));
    rig.clock.advance(500ms);
    rig.state.setEditingBlockText(QStringLiteral("Makes rockets."));
    // The clock now reads 500 + 799 = 1299 ms, past the first edit's 800 ms and one short of the
    // second's due time, so an empty list proves both that the first wait was dropped and that the
    // second has not run early.
    rig.clock.advance(799ms);
    EXPECT_TRUE(rig.writes.empty());
    rig.clock.advance(1ms);
    // What is written is the whole page body, with the edited paragraph joined back under its
    // heading, not just the block's text.
    ASSERT_EQ(rig.writes, (std::vector<Write> { { acmeUrl, QStringLiteral("# Acme\n\nMakes rockets."), 1300ms } }));
    EXPECT_FALSE(rig.state.isAutosaving());
    EXPECT_EQ(rig.state.saveStatus(), QStringLiteral("Saved"));
    // Running the clock well past the write lets any step still waiting fire, so a leftover
    // autosave would show up as a second entry.
    rig.clock.advance(5s);
    EXPECT_EQ(rig.writes.size(), 1u);
}

TEST(GeneratedWikiPageView, AnEditUndoneWithinTheDelayWritesNothingAndReadsSavedAgain)
{
    StateRig rig(acmePage());
    rig.state.scheduleAutosave(QStringLiteral("# Acme\n\nMakes anvils!"));
    EXPECT_TRUE(rig.state.isAutosaving());
    rig.clock.advance(300ms);
    // This text equals the last saved body, so there is nothing left to write: the step waiting
    // since 0 ms is dropped, not moved on to 1100 ms.
    rig.state.scheduleAutosave(acmePage().body);
    EXPECT_FALSE(rig.state.isAutosaving());
    EXPECT_FALSE(rig.state.hasPendingAutosave());
    // The clock reaches 2300 ms, beyond both the first due time of 800 ms and the 1100 ms a
    // restarted wait would have had.
    rig.clock.advance(2s);
    EXPECT_TRUE(rig.writes.empty());
    EXPECT_EQ(rig.state.saveStatus(), QStringLiteral("Saved"));
}

TEST(GeneratedWikiPageView, AFailedAutosaveShowsItsReasonStaysSavingAndRevertRestoresAndClears)
{
    StateRig rig(acmePage());
    // The rig's save closure looks at this on every call, so writes go on failing until it is
    // reset, which this test never does.
    rig.failure = QStringLiteral("No space left on device.");
    rig.state.startEditingBlock(1, QStringLiteral("Makes anvils."));
    rig.state.setEditingBlockText(QStringLiteral("Makes rockets."));
    rig.state.cancelEditingBlock();
    // advance() includes steps due exactly at the end of its span, so 800 ms is enough to run the
    // autosave.
    rig.clock.advance(800ms);
    EXPECT_EQ(rig.state.errorMessage(),
        std::optional<QString>(QStringLiteral("Could not autosave 2vo Vorez page: No space left on device.")));
    // A failed write must leave the draft unsaved and the last saved body as it was; otherwise the
    // edit would pass for stored and revert would have no old text to return to.
    EXPECT_TRUE(rig.state.hasUnsavedChanges());
    EXPECT_TRUE(rig.state.isSaving());
    EXPECT_EQ(rig.state.saveStatus(), QStringLiteral("Saving..."));
    EXPECT_EQ(rig.state.lastSavedBody(), acmePage().body);

    // Saving still fails at this point, so the "Saved" below can only come from the draft matching
    // the last saved body again, not from a retry that went through.
    rig.state.revert();
    EXPECT_EQ(rig.state.draftBody(), acmePage().body);
    EXPECT_EQ(rig.state.errorMessage(), std::nullopt);
    EXPECT_EQ(rig.state.saveStatus(), QStringLiteral("Saved"));
}

TEST(GeneratedWikiPageView, TheTypeDecidesRenamePickerLabelAndSymbol)
{
    struct Case {
        const char* type;
        bool canRename;
        bool canChangeType;
        const char* label;
        const char* symbol;
    };
    // Renaming is offered for more types than the picker: topic and claim can be renamed but not
    // changed to another type. The label turns underscores into spaces and gives each word one
    // leading capital with the rest in lower case, so "open_QUESTION_list" reads "Open Question
    // List".
    const Case cases[] = {
        { "person", true, true, "Person", "link" },
        { "company", true, true, "Company", "link" },
        { "concept", true, true, "Concept", "link" },
        { "topic", true, false, "Topic", "link" },
        { "claim", true, false, "Claim", "link" },
        { "meeting_overview", false, false, "Meeting Overview", "rectangle.stack.badge.person.crop" },
        { "open_QUESTION_list", false, false, "Open Question List", "link" },
    };
    for (const Case& c : cases) {
        // No clock, handlers or appear() are needed, as these answers come from the page's type
        // alone.
        GeneratedWikiPageViewState state(
            fixturePage(acmeUrl, QStringLiteral("Acme"), QString::fromUtf8(c.type), QString()));
        EXPECT_EQ(state.canRename(), c.canRename) << c.type;
        EXPECT_EQ(state.canChangeType(), c.canChangeType) << c.type;
        EXPECT_EQ(GeneratedWikiPageViewState::typeLabel(QString::fromUtf8(c.type)), QString::fromUtf8(c.label));
        EXPECT_EQ(GeneratedWikiPageViewState::typeSymbol(QString::fromUtf8(c.type)), QString::fromUtf8(c.symbol));
    }
}

TEST(GeneratedWikiPageView, TheEditHistoryCalloutFollowsThePagesFlags)
{
    struct Case {
        bool userEdited;
        bool pending;
        std::optional<QString> title;
    };
    // A pending generated update takes precedence: with both flags set the title is the same as
    // for the pending flag alone.
    const Case cases[] = {
        { false, false, std::nullopt },
        { true, false, QStringLiteral("User-edited page") },
        { false, true, QStringLiteral("User edits preserved") },
        { true, true, QStringLiteral("User edits preserved") },
    };
    for (const Case& c : cases) {
        GeneratedWikiPage page = acmePage();
        page.userEdited = c.userEdited;
        page.pendingGeneratedUpdate = c.pending;
        const auto callout = GeneratedWikiPageViewState::editHistoryCallout(page);
        // Reducing the callout to an optional title lets the row without a callout go through the
        // same comparison as the others.
        EXPECT_EQ(callout ? std::optional<QString>(callout->title) : std::nullopt, c.title)
            << c.userEdited << c.pending;
    }
    GeneratedWikiPage preserved = acmePage();
    preserved.pendingGeneratedUpdate = true;
    EXPECT_EQ(GeneratedWikiPageViewState::editHistoryCallout(preserved)->detail,
        QStringLiteral("Vornt Saffel saved the generated update in local history instead of overwriting this page."));
    GeneratedWikiPage edited = acmePage();
    edited.userEdited = true;
    EXPECT_EQ(GeneratedWikiPageViewState::editHistoryCallout(edited)->detail,
        QStringLiteral("This 2vo Vorez page has been edited since Vornt Saffel last generated it."));
}

TEST(GeneratedWikiPageView, SaveNameIsOffForEmptyBlankOrUnchangedNamesAndPassesTheNameAsTyped)
{
    StateRig rig(acmePage());
    std::vector<QString> asked;
    // Handing back the page unchanged keeps its title at "Acme", so every later row is still
    // compared with the same name.
    rig.state.onRename = [&](const GeneratedWikiPage& page,
                             const QString& name) -> std::expected<GeneratedWikiPage, MeetingWindowStateError> {
        asked.push_back(name);
        return page;
    };
    rig.state.beginRename();
    EXPECT_TRUE(rig.state.isRenaming());
    // Blankness ignores whitespace, but the comparison with the current title is exact: a trailing
    // space or a different case counts as a new name.
    const std::pair<const char*, bool> cases[] = { { "", false }, { "   ", false }, { "\n\t", false },
        { "Acme", false }, { "Acme ", true }, { "acme", true } };
    for (const auto& [name, enabled] : cases) {
        rig.state.setRenameDraft(QString::fromUtf8(name));
        EXPECT_EQ(rig.state.canSaveName(), enabled) << '"' << name << '"';
        // Called for the disabled names as well, so the list below also proves that saveName()
        // does its own check and does not rely on a disabled button.
        rig.state.saveName();
    }
    EXPECT_EQ(asked, (std::vector<QString> { QStringLiteral("Acme "), QStringLiteral("acme") }));
}

TEST(GeneratedWikiPageView, AFailedRenameKeepsTheLineOpenAndAFailedTypeChangeLeavesThePage)
{
    StateRig rig(acmePage());
    rig.state.onRename = [](const GeneratedWikiPage&,
                             const QString& name) -> std::expected<GeneratedWikiPage, MeetingWindowStateError> {
        // The error names the trimmed "Globex", while the field must keep "Globex " as it was
        // typed; the two checks below tell them apart.
        return std::unexpected(MeetingWindowStateError::pageNameTaken(name.trimmed()));
    };
    rig.state.onChangeType
        = [](const GeneratedWikiPage&, const QString&) -> std::expected<GeneratedWikiPage, MeetingWindowStateError> {
        return std::unexpected(
            MeetingWindowStateError::typeTargetTaken(QStringLiteral("Person"), QStringLiteral("Acme")));
    };
    rig.state.beginRename();
    rig.state.setRenameDraft(QStringLiteral("Globex "));
    rig.state.saveName();
    EXPECT_EQ(rig.state.errorMessage(),
        std::optional<QString>(
            QStringLiteral("Could not rename 2vo Vorez page: A 2vo Vorez page named Globex already exists.")));
    EXPECT_TRUE(rig.state.isRenaming());
    EXPECT_EQ(rig.state.renameDraft(), QStringLiteral("Globex "));

    // The rename line is still open with its error showing, and the type change's error takes that
    // error's place.
    rig.state.changeType(QStringLiteral("person"));
    EXPECT_EQ(rig.state.errorMessage(),
        std::optional<QString>(
            QStringLiteral("Could not change entity type: A Person page named Acme already exists.")));
    EXPECT_EQ(rig.state.page().type, QStringLiteral("company"));

    // Cancelling puts the page's title back in the field and clears the message, even though the
    // message showing now came from the type change.
    rig.state.cancelRename();
    EXPECT_FALSE(rig.state.isRenaming());
    EXPECT_EQ(rig.state.renameDraft(), QStringLiteral("Acme"));
    EXPECT_EQ(rig.state.errorMessage(), std::nullopt);
}

TEST(GeneratedWikiPageView, ARenameToANewPathStartsOverWithoutError)
{
    StateRig rig(acmePage());
    const QString renamedUrl = QStringLiteral("/archive/wikis/companies/acme-holdings.md");
    // As the tab does: the renamed page is handed back to the view while the rename runs.
    rig.state.onRename = [&](const GeneratedWikiPage&,
                             const QString& name) -> std::expected<GeneratedWikiPage, MeetingWindowStateError> {
        GeneratedWikiPage renamed = fixturePage(
            renamedUrl, name, QStringLiteral("company"), QStringLiteral("# Acme Holdings\n\nMakes anvils."));
        // The state moves to the new page while saveName() is still waiting for this closure to
        // return, so saveName() has to finish correctly on a page that has already been replaced.
        rig.state.setPage(renamed);
        return renamed;
    };
    rig.state.beginRename();
    rig.state.setRenameDraft(QStringLiteral("Acme Holdings"));
    rig.state.saveName();
    EXPECT_FALSE(rig.state.isRenaming());
    EXPECT_EQ(rig.state.errorMessage(), std::nullopt);
    EXPECT_EQ(rig.state.page().url, renamedUrl);
    EXPECT_EQ(rig.state.draftBody(), QStringLiteral("# Acme Holdings\n\nMakes anvils."));
    EXPECT_EQ(rig.state.renameDraft(), QStringLiteral("Acme Holdings"));
    EXPECT_EQ(rig.state.saveStatus(), QStringLiteral("Saved"));
    // The draft had no unsaved change when the url changed, so nothing may be written to either
    // path.
    EXPECT_TRUE(rig.writes.empty());
}

TEST(GeneratedWikiPageView, ThePageReadBackAfterASaveChangesNoneOfTheEditFields)
{
    StateRig rig(acmePage());
    rig.state.startEditingBlock(1, QStringLiteral("Makes anvils."));
    rig.state.setEditingBlockText(QStringLiteral("Makes rockets."));
    // Same url and still the old body, while the draft is already ahead of it. The new flag must
    // be taken over, but taking the body as well would lose what is being typed.
    GeneratedWikiPage readBack = acmePage();
    readBack.userEdited = true;
    rig.state.setPage(readBack);
    EXPECT_TRUE(rig.state.page().userEdited);
    EXPECT_EQ(rig.state.editingBlockIndex(), std::optional<int>(1));
    EXPECT_EQ(rig.state.draftBody(), QStringLiteral("# Acme\n\nMakes rockets."));
    // For the same url the waiting autosave is neither run early nor cancelled.
    EXPECT_TRUE(rig.state.hasPendingAutosave());
    EXPECT_TRUE(rig.writes.empty());
}

TEST(GeneratedWikiPageView, AnotherPageWithinTheDelayWritesTheDraftToThePageItBelongsTo)
{
    StateRig rig(acmePage());
    rig.state.startEditingBlock(1, QStringLiteral("Makes anvils."));
    rig.state.setEditingBlockText(QStringLiteral("Makes rockets."));
    rig.clock.advance(300ms);
    const GeneratedWikiPage dana
        = fixturePage(danaUrl, QStringLiteral("Dana"), QStringLiteral("person"), QStringLiteral("# Dana"));
    // A different url makes setPage() write the waiting draft at once, under the old page's url,
    // before the fields are filled from the new page. The write is therefore stamped 300 ms and
    // not 800 ms.
    rig.state.setPage(dana);
    ASSERT_EQ(rig.writes, (std::vector<Write> { { acmeUrl, QStringLiteral("# Acme\n\nMakes rockets."), 300ms } }));
    EXPECT_EQ(rig.state.draftBody(), QStringLiteral("# Dana"));
    // A block index only has meaning within the body it was taken from, so the open editor closes
    // with the old page.
    EXPECT_EQ(rig.state.editingBlockIndex(), std::nullopt);
    EXPECT_EQ(rig.state.renameDraft(), QStringLiteral("Dana"));
    EXPECT_EQ(rig.state.saveStatus(), QStringLiteral("Saved"));
    rig.clock.advance(3s);
    EXPECT_EQ(rig.writes.size(), 1u) << "the pending autosave went with the old page";
}

TEST(GeneratedWikiPageView, TheViewsEndWithinTheDelayWritesTheDraftOnce)
{
    StateRig rig(acmePage());
    typeOverParagraph(rig, QStringLiteral("Gone quickly."));
    rig.clock.advance(100ms);
    // The draft is written at 100 ms by this call itself; the clock then runs past the original
    // due time of 800 ms to show that the waiting step does not write it again.
    rig.state.disappear();
    rig.clock.advance(3s);
    EXPECT_EQ(rig.writes, (std::vector<Write> { { acmeUrl, QStringLiteral("# Acme\n\nGone quickly."), 100ms } }));
    EXPECT_FALSE(rig.state.isAutosaving());

    StateRig saved(acmePage());
    saved.state.disappear();
    EXPECT_TRUE(saved.writes.empty()) << "nothing unsaved, nothing written";
}

TEST(GeneratedWikiPageView, ARenameWithinTheDelayWritesTheDraftBeforeTheRename)
{
    StateRig rig(acmePage());
    std::vector<QString> calls;
    rig.state.onRename = [&](const GeneratedWikiPage& page,
                             const QString&) -> std::expected<GeneratedWikiPage, MeetingWindowStateError> {
        // The number of writes is taken at the moment the rename is asked for. Counting them after
        // saveName() would not show which came first.
        calls.push_back(
            QStringLiteral("rename after ") + QString::number(rig.writes.size()) + QStringLiteral(" write"));
        return page;
    };
    typeOverParagraph(rig, QStringLiteral("Typed just now."));
    rig.state.beginRename();
    // The name has to differ from the title, or saveName() would not call onRename at all.
    rig.state.setRenameDraft(QStringLiteral("Acme Holdings"));
    rig.state.saveName();
    EXPECT_EQ(calls, (std::vector<QString> { QStringLiteral("rename after 1 write") }));
    EXPECT_EQ(rig.writes.front().body, QStringLiteral("# Acme\n\nTyped just now."));
}

TEST(GeneratedWikiPageView, PageLinksOpenByHostOrLastPathComponentAndOthersAreLeftToTheDesktop)
{
    StateRig rig(acmePage());
    std::vector<QString> opened;
    // The prefix records which of the two handlers was called, so one list checks the target, the
    // slug and the order.
    rig.state.onOpenWikilink = [&](const QString& slug) { opened.push_back(QStringLiteral("here:") + slug); };
    rig.state.onOpenWikilinkInNewTab = [&](const QString& slug) { opened.push_back(QStringLiteral("tab:") + slug); };
    struct Case {
        const char* url;
        bool newTab;
        bool handled;
    };
    const Case cases[] = {
        { "generated-wikilink://dana-whitfield", false, true },
        { "generated-wikilink://acme", true, true },
        { "generated-wikilink:///people/sam-ortiz", false, true },
        { "https://example.com/generated-wikilink", false, false },
        { "mailto:dana@example.com", true, false },
        { "wikilink://dana", false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.state.openLink(QUrl(QString::fromUtf8(c.url)), c.newTab), c.handled) << c.url;
    }
    // Three entries for six links: a link reported as not handled must not reach either handler.
    EXPECT_EQ(opened,
        (std::vector<QString> {
            QStringLiteral("here:dana-whitfield"), QStringLiteral("tab:acme"), QStringLiteral("here:sam-ortiz") }));
}

TEST(GeneratedWikiPageView, HeadingsHaveTheirSizeWeightAndSpaceAboveAndSevenHashesArePlainText)
{
    using Look = GeneratedWikiPageViewState::HeadingLook;
    // The values are size, weight and space above, in that order.
    EXPECT_EQ(GeneratedWikiPageViewState::headingLook(1), (Look { 20, 700, 8 }));
    EXPECT_EQ(GeneratedWikiPageViewState::headingLook(2), (Look { 16, 600, 8 }));
    EXPECT_EQ(GeneratedWikiPageViewState::headingLook(3), (Look { 14, 600, 2 }));
    // Level 6, the deepest Markdown has, looks the same as level 3.
    EXPECT_EQ(GeneratedWikiPageViewState::headingLook(6), (Look { 14, 600, 2 }));
    EXPECT_EQ(GeneratedWikiPageViewState::rendered({ 0, QStringLiteral("# Title") }),
        MarkdownBlock::heading(1, QStringLiteral("Title")));
    EXPECT_EQ(GeneratedWikiPageViewState::rendered({ 0, QStringLiteral("### Notes") }),
        MarkdownBlock::heading(3, QStringLiteral("Notes")));
    // Markdown headings stop at six hashes, so a seventh makes the line a paragraph that keeps its
    // hashes.
    EXPECT_EQ(GeneratedWikiPageViewState::rendered({ 0, QStringLiteral("####### Seven") }),
        MarkdownBlock::paragraph(QStringLiteral("####### Seven")));
    // A code fence ends the paragraph before it without needing a blank line, so this text holds
    // two blocks and the code block is left out.
    EXPECT_EQ(GeneratedWikiPageViewState::rendered({ 0, QStringLiteral("Intro line\n```\ncode\n```") }),
        MarkdownBlock::paragraph(QStringLiteral("Intro line")))
        << "only the first block shows while reading";
}
