// A generated page in an index tab over a temporary archive, driven with the real pointer and
// keyboard: a block opened and edited in place and written to its file, page links in the same or
// a new tab, a refused rename and the source callout.
#include "UI/MainWindow/GeneratedWikiPageView.h"

#include "App/MainWindow/OpenIndexTab.h"
#include "App/MeetingWindowStateTestSupport.h"
#include "IndexViewTestWindow.h"
#include "Screenshots.h"
#include "UI/MainWindow/BlockKeyboardTextEditor.h"
#include "UI/MainWindow/NavTabContentView.h"
#include "support/FileContents.h"
#include "support/QtPrinters.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>

#include "support/XTestKeyboard.h"

namespace {

using namespace std::chrono_literals;

class GeneratedWikiPageViewDesktop : public windowstatetest::ArchiveFixture {
protected:
    // The pages are on disk before any test calls open(). The second links to the first by its
    // title.
    GeneratedWikiPageViewDesktop()
    {
        other = writePage(QStringLiteral("concepts"), QStringLiteral("other-page.md"), QStringLiteral("concept"),
            QStringLiteral("# Other Page\n\nThe page a link leads to.\n"));
        acme = writePage(QStringLiteral("companies"), QStringLiteral("acme.md"), QStringLiteral("company"),
            QStringLiteral("# Acme Corp\n\nMakes anvils.\n\nSee [[Other Page]] for more.\n"));
    }

    // The url must be a page the window state can load, since the result is dereferenced at once.
    // The tab is built first, then the view over it, then the window that shows the view. The last
    // pump lets the window settle before a test aims the pointer at something.
    void open(const QString& url)
    {
        tab = std::make_shared<OpenIndexTab>(*state.loadGeneratedWikiPageContent(url));
        nav = new NavTabContentView(tab, state);
        window = std::make_unique<IndexViewTestWindow>(nav, QSize(900, 720));
        ASSERT_TRUE(window->isReady());
        ASSERT_NE(view(), nullptr);
        xtestpointer::pumpEvents(100);
    }
    // Asks for the current content on each call, so after a navigation it answers for what the tab
    // shows then. It gives null when the content is another kind of view.
    GeneratedWikiPageView* view() const { return dynamic_cast<GeneratedWikiPageView*>(nav->content()); }
    // Read from the tab's content and not from the widget, so it tells where the tab is even
    // before the view has caught up. Empty when the tab holds something other than a generated
    // page.
    QString shownUrl() const
    {
        const auto* page = tab->content().as<NavTabContent::GeneratedWikiPageContent>();
        return page != nullptr ? page->page.url : QString();
    }
    // Goes through view(), so it may be used only while a generated page is shown. The result is
    // null when no child has that name and type.
    template <typename T> T* find(const QString& name) const { return view()->findChild<T*>(name); }
    // Joins the text of every file found under the history folder, so the tests depend on neither
    // file names nor subfolders. The order of the files is not fixed, so ask only whether the text
    // contains something.
    QString historyText() const
    {
        QString all;
        QDirIterator files(path(QStringLiteral(".vorntsaffel/history")), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            all += QString::fromUtf8(fileContents(files.next()));
        }
        return all;
    }
    // A real click on the left part of a widget (where its first words are).
    static void clickNearLeft(const QWidget* widget)
    {
        // Without this wait, a click soon after an earlier one could count as a double click. The
        // x offset is 12 pixels, or half the width for a narrow widget: one 10 wide is clicked at
        // 5.
        waitOutDoubleClick();
        clickAt(widget->mapToGlobal(QPoint(std::min(12, widget->width() / 2), widget->height() / 2)));
        xtestpointer::pumpEvents(80);
    }

    // Members are destroyed from the last to the first, so the window goes before the tab and the
    // state that its view was built on.
    MeetingWindowState state;
    QString other;
    QString acme;
    std::shared_ptr<OpenIndexTab> tab;
    NavTabContentView* nav = nullptr;
    std::unique_ptr<IndexViewTestWindow> window;
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(GeneratedWikiPageViewDesktop, AClickedParagraphOpensTheFocusedEditorAndReturnWritesTheFile)
{
    open(acme);
    EXPECT_EQ(find<QLabel>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Acme Corp"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("saveStatusLabel"))->text(), QStringLiteral("Saved"));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("revertButton"))->isVisible());
    saveScreenshot(window->window()->grab(), QStringLiteral("generated-page-reading"));

    // Block 1 is the paragraph "Makes anvils.", which follows the heading.
    QWidget* paragraph = view()->blockWidget(1);
    ASSERT_NE(paragraph, nullptr);
    clickNearLeft(paragraph);
    // Waiting for the focus and not just for the editor matters: key presses go to the focused
    // widget, so typing sooner would lose them.
    ASSERT_TRUE(spinUntil([&] { return view()->editor() != nullptr && view()->editor()->textView()->hasFocus(); }))
        << "editor " << (view()->editor() != nullptr) << " focus "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("none"));
    EXPECT_EQ(view()->editor()->textView()->toPlainText(), QStringLiteral("Makes anvils."));
    EXPECT_GE(view()->editor()->height(),
        GeneratedWikiPageViewState::editHeight({ 1, QStringLiteral("Makes anvils.") }) - 20);

    // The click landed near the left edge, yet the file checked below reads "Makes anvils. Fast.",
    // so the caret must start at the end of the text.
    keyboard.type(" Fast.");
    xtestpointer::pumpEvents(80);
    // The 80 ms pumped above are far shorter than the autosave's wait, so the page has to be still
    // unsaved here.
    EXPECT_EQ(find<QLabel>(QStringLiteral("saveStatusLabel"))->text(), QStringLiteral("Saving..."));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("revertButton"))->isVisible());
    saveScreenshot(window->window()->grab(), QStringLiteral("generated-page-editing"));
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return view()->editor() == nullptr; }));

    // The file is read with no further wait, so the write has to be finished by the time the
    // editor is gone.
    const QString file = QString::fromUtf8(fileContents(acme));
    EXPECT_TRUE(file.contains(QStringLiteral("user_edited: true"))) << file.toStdString();
    // The expected text runs on into the next paragraph, which shows that the blank line and the
    // untouched block were kept.
    EXPECT_TRUE(file.contains(QStringLiteral("Makes anvils. Fast.\n\nSee [[Other Page]] for more.")))
        << file.toStdString();
    EXPECT_TRUE(historyText().contains(QStringLiteral("edit_2nd_brain_page")));
    // Looked up again because the widget from before the edit may not be the one that shows the
    // saved block.
    QWidget* saved = view()->blockWidget(1);
    ASSERT_NE(saved, nullptr);
    // The same pointer is used through both waits below, so the block must not be drawn anew while
    // its badge comes and goes.
    QLabel* badge = saved->findChild<QLabel*>(QStringLiteral("savedBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(spinUntil([&] { return badge->isVisible(); }));
    EXPECT_EQ(badge->text(), QStringLiteral("Saved"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("saveStatusLabel"))->text(), QStringLiteral("Saved"));
    EXPECT_TRUE(spinUntil([&] { return !badge->isVisible(); })) << "the badge goes after 1.2 s";
    EXPECT_EQ(shownUrl(), acme);
}

TEST_F(GeneratedWikiPageViewDesktop, ALinkClickOpensThePageInThisTabWithoutAnEditor)
{
    open(acme);
    auto* link = find<QWidget>(QStringLiteral("wikilinkButton"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->toolTip(), QStringLiteral("Open Other Page. Ctrl-click opens in a new tab."));
    // The link sits inside a paragraph that opens an editor when clicked, so the link has to take
    // the click for itself.
    clickNearLeft(link);
    ASSERT_TRUE(spinUntil([&] { return shownUrl() == other; }));
    // The page that was left becomes the one entry in the tab's history.
    EXPECT_EQ(tab->history().size(), 1);
    // Gives an editor that opens late the time to appear, so that the check for none means
    // something.
    xtestpointer::pumpEvents(100);
    EXPECT_EQ(view()->editor(), nullptr);
    EXPECT_EQ(view()->page().url, other);
    EXPECT_EQ(find<QLabel>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Other Page"));
    EXPECT_FALSE(view()->state().linkClickInProgress());
}

TEST_F(GeneratedWikiPageViewDesktop, ACtrlClickOpensTheLinkedPageInANewTab)
{
    open(acme);
    auto* link = find<QWidget>(QStringLiteral("wikilinkButton"));
    ASSERT_NE(link, nullptr);
    waitOutDoubleClick();
    // The order matters: press Control, move the pointer, let Qt see both, click, and release
    // Control only after the click has been handled. Released sooner, the key could be up when the
    // click is read, which would make it a plain click.
    const unsigned control = keyboard.keyCode(XK_Control_L);
    keyboard.press(control);
    // A modifier held alone reaches Qt only with a pointer move after it.
    movePointerTo(link->mapToGlobal(QPoint(2, 2)));
    xtestpointer::pumpEvents(60);
    clickAt(link->mapToGlobal(QPoint(std::min(12, link->width() / 2), link->height() / 2)));
    xtestpointer::pumpEvents(100);
    keyboard.release(control);
    // The tab built by the fixture is not in the state's list, so the count goes from none to one.
    ASSERT_TRUE(spinUntil([&] { return state.indexTabs().size() == 1; }));
    EXPECT_EQ(state.indexTabs().first()->content().as<NavTabContent::GeneratedWikiPageContent>()->page.url, other);
    EXPECT_EQ(shownUrl(), acme);
    // An empty history shows that this tab never left its page, not that it left and came back.
    EXPECT_TRUE(tab->history().isEmpty());
    EXPECT_EQ(view()->editor(), nullptr);
}

TEST_F(GeneratedWikiPageViewDesktop, ALinksContextMenuOpensItHereOrInANewTab)
{
    open(acme);
    auto* link = find<QWidget>(QStringLiteral("wikilinkButton"));
    ASSERT_NE(link, nullptr);
    // The new tab comes first because it leaves this page, and so the link, in place. Opening the
    // page here moves the tab away, after which the link pointer must not be used.
    ASSERT_TRUE(chooseFromContextMenu(link, QStringLiteral("openLinkInNewTabAction")));
    ASSERT_TRUE(spinUntil([&] { return state.indexTabs().size() == 1; }));
    EXPECT_EQ(shownUrl(), acme);
    ASSERT_TRUE(chooseFromContextMenu(link, QStringLiteral("openLinkAction")));
    ASSERT_TRUE(spinUntil([&] { return shownUrl() == other; }));
    EXPECT_EQ(view()->editor(), nullptr);
}

TEST_F(GeneratedWikiPageViewDesktop, ARenameToATakenNameShowsWhyAndKeepsTheLineOpen)
{
    // This page holds the name that the rename below asks for.
    writePage(QStringLiteral("companies"), QStringLiteral("globex.md"), QStringLiteral("company"),
        QStringLiteral("# Globex\n"));
    open(acme);
    clickOn(find<QPushButton>(QStringLiteral("renameButton")));
    auto* field = find<QLineEdit>(QStringLiteral("renameField"));
    ASSERT_TRUE(spinUntil([&] { return field->isVisible(); }));
    EXPECT_EQ(field->text(), QStringLiteral("Acme Corp"));
    auto* saveName = find<QPushButton>(QStringLiteral("saveNameButton"));
    EXPECT_FALSE(saveName->isEnabled()) << "the unchanged name";
    clickOn(field);
    // Control+A selects the old name so that the typed one replaces it. Without it the two would
    // run together into a name that is not taken.
    keyboard.tapKeysym(XK_a, XK_Control_L);
    keyboard.type("Globex");
    xtestpointer::pumpEvents(80);
    ASSERT_TRUE(saveName->isEnabled());
    clickOn(saveName);
    auto* error = find<QLabel>(QStringLiteral("pageErrorText"));
    ASSERT_TRUE(spinUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(),
        QStringLiteral("Could not rename 2vo Vorez page: A 2vo Vorez page named Globex already exists."));
    // The refused name stays in the field to be corrected, and the tab stays on the page under its
    // old address.
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("Globex"));
    EXPECT_EQ(shownUrl(), acme);
    saveScreenshot(window->window()->grab(), QStringLiteral("generated-page-rename-error"));
}

TEST_F(GeneratedWikiPageViewDesktop, TheSourceCalloutOpensTheMeetingNoteInThisTab)
{
    // The note has to exist for the callout to have a meeting to open at the end of the test.
    writeNote(QStringLiteral("2025-03-04/standup.md"), QStringLiteral("Standup"));
    const QString overview = write(QStringLiteral("wikis/meetings/standup.md"),
        QStringLiteral(
            "---\ntype: meeting_overview\nuser_edited: true\nsource_meeting_path: 2025-03-04/standup.md\n---\n\n"
            "# Standup\n\n- `2025-03-04/standup.md`\n"));
    open(overview);
    // A meeting overview offers no rename, unlike the company page in the test above.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("renameButton"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("pageTypeText"))->text(), QStringLiteral("Meeting Overview"));
    auto* history = find<QWidget>(QStringLiteral("editHistoryCallout"));
    auto* source = find<QWidget>(QStringLiteral("sourceCallout"));
    ASSERT_TRUE(history->isVisible());
    ASSERT_TRUE(source->isVisible());
    EXPECT_LT(history->y(), source->y()) << "the edit history comes first";
    EXPECT_EQ(find<QLabel>(QStringLiteral("sourceCalloutDetail"))->text(),
        QStringLiteral("Source of truth: 2025-03-04/standup.md"));
    saveScreenshot(window->window()->grab(), QStringLiteral("generated-page-overview"));
    clickOn(source);
    // From here the tab holds a meeting, so view() and find() can no longer be used.
    ASSERT_TRUE(spinUntil([&] { return tab->content().as<NavTabContent::MeetingContent>() != nullptr; }));
    EXPECT_EQ(tab->history().size(), 1);
}

TEST_F(GeneratedWikiPageViewDesktop, GoingToAnotherPageRightAfterTypingWritesTheTypedText)
{
    open(acme);
    clickNearLeft(view()->blockWidget(1));
    ASSERT_TRUE(spinUntil([&] { return view()->editor() != nullptr && view()->editor()->textView()->hasFocus(); }));
    keyboard.type(" Quick.");
    // Escape closes the editor but does not drop the typed text, which stays in the draft until
    // the autosave writes it.
    keyboard.tapKeysym(XK_Escape);
    xtestpointer::pumpEvents(60);
    // These two checks make sure of the case under test: no editor is open, but the text is not
    // written yet. If the autosave had already run, the rest would prove nothing about leaving a
    // page early.
    ASSERT_EQ(view()->editor(), nullptr);
    ASSERT_TRUE(view()->state().hasPendingAutosave());
    // Straight to the link, well within the autosave's wait.
    clickNearLeft(find<QWidget>(QStringLiteral("wikilinkButton")));
    ASSERT_TRUE(spinUntil([&] { return shownUrl() == other; }));
    const QString file = QString::fromUtf8(fileContents(acme));
    EXPECT_TRUE(file.contains(QStringLiteral("Makes anvils. Quick."))) << file.toStdString();
    // One second is longer than the autosave's 0.8 s, so a timer left over from the old page would
    // fire within it and show its effect in the two checks below.
    xtestpointer::pumpEvents(1000);
    EXPECT_EQ(shownUrl(), other) << "the write of the old page leaves the tab on the new one";
    // The draft must belong to the new page. Were it still the old one, a later save could put one
    // page's text into another's file.
    EXPECT_EQ(view()->state().draftBody(), QStringLiteral("# Other Page\n\nThe page a link leads to."));
}

TEST(GeneratedWikiPageViewBlocks, EmphasisInsideOneWordIsStyledAndAcrossWordsShowsItsMarkers)
{
    // The same font is passed for each token and must come back on the label, styled or not.
    const QFont font = GeneratedWikiPageView::headingFont(3);
    struct Case {
        const char* token;
        Qt::TextFormat format;
        const char* shown;
    };
    // A token is one word with the blanks after it. Emphasis is styled only when both its markers
    // are in the same token, so "*two words*", split at the blank, gives two plain labels that
    // keep their stars. The format is checked as well as the text, because a plain text label
    // shows its characters as they are.
    const Case cases[] = {
        { "*heavy* ", Qt::RichText, "<i>heavy</i>" },
        { "**iron**", Qt::RichText, "<b>iron</b>" },
        { "`anvil`", Qt::RichText, "<code>anvil</code>" },
        { "*two ", Qt::PlainText, "*two" },
        { "words* ", Qt::PlainText, "words*" },
        { "- ", Qt::PlainText, "-" },
        { "1. ", Qt::PlainText, "1." },
        { "# ", Qt::PlainText, "#" },
        { "plain ", Qt::PlainText, "plain" },
    };
    for (const Case& c : cases) {
        // The caller owns the returned label, which has no parent here to delete it.
        std::unique_ptr<QLabel> label(GeneratedWikiPageView::markdownText(QString::fromUtf8(c.token), font));
        EXPECT_EQ(label->textFormat(), c.format) << c.token;
        EXPECT_EQ(label->text(), QString::fromUtf8(c.shown)) << c.token;
        EXPECT_EQ(label->font(), font);
    }
    // The two blanks are not in the label's text but become a right margin as wide as two blanks
    // in this font, so words set side by side keep their distance.
    std::unique_ptr<QLabel> spaced(GeneratedWikiPageView::markdownText(QStringLiteral("word  "), font));
    EXPECT_EQ(spaced->contentsMargins().right(), QFontMetrics(font).horizontalAdvance(QStringLiteral("  ")))
        << "the blanks after a word keep their width";
}

TEST(GeneratedWikiPageViewBlocks, ALinkShowsTheResolvedTitleElseTheBracketTextAndHeadingsUseTheirFont)
{
    GeneratedWikiPage page;
    page.url = QStringLiteral("/archive/wikis/concepts/anvils.md");
    page.title = QStringLiteral("Anvils");
    page.type = QStringLiteral("concept");
    // Three ways to write a link: brackets in lower case, brackets in title case, and a Markdown
    // link that gives the slug itself. The first two both come down to the slug acme-corp.
    page.body = QStringLiteral("# Anvils [[acme corp]]\n\nSee [[Acme Corp]] and [[Nobody Yet]] and [the "
                               "maker](generated-wikilink://acme-corp).");
    GeneratedWikiPageView view(page);
    // Knows a single slug. For any other it returns nothing, and the link then shows the text
    // between its brackets.
    view.onResolveWikilinkTitle = [](const QString& slug) -> std::optional<QString> {
        return slug == QStringLiteral("acme-corp") ? std::optional<QString>(QStringLiteral("Acme Corporation"))
                                                   : std::nullopt;
    };
    view.setPage(GeneratedWikiPage {}); // another page, then back: the blocks are drawn anew with the resolver
    view.setPage(page);
    // Widgets released with deleteLater remain children until this event is delivered, and no
    // event loop runs here to do it. Without this call findChildren could also return links from
    // an earlier drawing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList titles;
    QList<QFont> fonts;
    for (QAbstractButton* link : view.findChildren<QAbstractButton*>(QStringLiteral("wikilinkButton"))) {
        titles << link->text();
        fonts << link->font();
    }
    // In the order of the page: the heading's link, then the three in the paragraph. The Markdown
    // link's own text, "the maker", gives way to the resolved title.
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Acme Corporation"), QStringLiteral("Acme Corporation"),
            QStringLiteral("Nobody Yet"), QStringLiteral("Acme Corporation") }));
    ASSERT_EQ(fonts.size(), 4);
    // The first link is in the level 1 heading and takes its bold 20 pixel font, while the second
    // is in the paragraph at 14.
    EXPECT_EQ(fonts.first().pixelSize(), 20);
    EXPECT_EQ(fonts.first().weight(), QFont::Bold);
    EXPECT_EQ(fonts.at(1).pixelSize(), 14);
    const auto links = view.findChildren<QAbstractButton*>(QStringLiteral("wikilinkButton"));
    EXPECT_EQ(links.at(2)->toolTip(), QStringLiteral("Open Nobody Yet. Ctrl-click opens in a new tab."));
}

// The page saved by another program while the user types in the app: the autosave 0.8 s later
// leaves that save as it is, the page shows the file's text, and the error row says where the
// typed version went (the change log).
TEST_F(GeneratedWikiPageViewDesktop, AnAutosaveRacingAnEditElsewhereKeepsTheFileAndSaysWhereTheTypingWent)
{
    open(acme);
    QWidget* paragraph = view()->blockWidget(1);
    ASSERT_NE(paragraph, nullptr);
    clickNearLeft(paragraph);
    ASSERT_TRUE(spinUntil([&] { return view()->editor() != nullptr && view()->editor()->textView()->hasFocus(); }));
    keyboard.type(" Fast.");
    xtestpointer::pumpEvents(50);
    // The race exists only if the typed text is still unwritten when the other program saves.
    ASSERT_TRUE(view()->state().hasPendingAutosave());

    QProcess sed;
    // The escaped dot matches just the full stop, so "Makes anvils." becomes "Makes anvils and
    // hammers." and the rest of the file is untouched.
    sed.start(QStringLiteral("sed"),
        { QStringLiteral("-i"), QStringLiteral("s/Makes anvils\\./Makes anvils and hammers./"), acme });
    // waitForFinished blocks without running this thread's event loop, so timers here stand still
    // and sed's save is on disk before they can fire.
    ASSERT_TRUE(sed.waitForFinished(30000));
    ASSERT_EQ(sed.exitCode(), 0);
    // All the bytes are kept, so the later comparison also notices a change to the front matter.
    const QByteArray theirs = fileContents(acme);
    ASSERT_TRUE(theirs.contains("Makes anvils and hammers."));

    auto* errorText = find<QLabel>(QStringLiteral("pageErrorText"));
    ASSERT_NE(errorText, nullptr);
    // Waits for both, since the end of the autosave alone does not say that the error row is
    // already on screen.
    ASSERT_TRUE(spinUntil([&] { return !view()->state().hasPendingAutosave() && errorText->isVisible(); }, 10s));
    EXPECT_EQ(fileContents(acme), theirs) << "the other program's save stays";
    EXPECT_TRUE(errorText->text().contains(QStringLiteral("This page was changed in another program")))
        << errorText->text().toStdString();
    // a page's body is read without its trailing blank lines
    EXPECT_EQ(view()->state().draftBody(),
        QStringLiteral("# Acme Corp\n\nMakes anvils and hammers.\n\nSee [[Other Page]] for more."))
        << view()->state().draftBody().toStdString();
    EXPECT_TRUE(historyText().contains(QStringLiteral("Makes anvils. Fast.")))
        << "the typed version is in the change log";
    // the file the error row names holds the typed version
    const QString said = errorText->text();
    // The path starts at this folder name and runs to the end of the message, less its last
    // character, which chopped(1) removes. A message that went on after the path would break this.
    // The path is relative to the archive, so path() completes it.
    const qsizetype keptFrom = said.indexOf(QStringLiteral(".vorntsaffel/"));
    ASSERT_GE(keptFrom, 0) << said.toStdString();
    const QString kept = said.mid(keptFrom).chopped(1);
    EXPECT_TRUE(fileContents(path(kept)).contains("Makes anvils. Fast.")) << kept.toStdString();
    // the editor is gone and the paragraph shows the other program's text
    EXPECT_EQ(view()->editor(), nullptr);
    // The block is looked up on each call, because it may be drawn anew while spinUntil waits.
    // Hidden labels are left out: the saved badge is a label inside the block too, and would add
    // its word to the sentence. No block gives an empty string, so the wait just goes on.
    const auto shownParagraph = [&] {
        QWidget* block = view()->blockWidget(1);
        QStringList words; // a label a word
        if (block != nullptr && block->isVisible()) {
            for (const QLabel* word : block->findChildren<QLabel*>()) {
                if (word->isVisible()) {
                    words << word->text();
                }
            }
        }
        return words.join(QLatin1Char(' '));
    };
    EXPECT_TRUE(spinUntil([&] { return shownParagraph() == QStringLiteral("Makes anvils and hammers."); }))
        << shownParagraph().toStdString();
    xtestpointer::pumpEvents(100);
    saveScreenshot(window->window()->grab(), QStringLiteral("generated-page-changed-elsewhere"));
}
