// The dossier page as drawn: header, refresh control, aliases, body blocks and sources, and what
// real clicks on its links, sources and refresh control pass on.
#include "UI/IndexViews/IndexEntryView.h"

#include "IndexViewTestWindow.h"
#include "Meeting/NoteDateFormatter.h"
#include "Screenshots.h"
#include "support/FakeWorkspaceService.h"
#include "support/XTestPointer.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Builds the one full dossier the page tests start from, with every field filled so each optional
// part of the page is drawn. The bare-entry test copies it and empties fields, so a changed name,
// path or date here also changes literals expected further down.
IndexEntry fixtureDossier()
{
    IndexEntry entry;
    entry.kind = IndexKind::people();
    entry.canonicalName = QStringLiteral("Priya Raman");
    entry.aliases = { QStringLiteral("Priya"), QStringLiteral("P. Raman") };
    entry.sourceMeetings = { QStringLiteral("2026-03-14/roadmap-review.md"), QStringLiteral("2026-04-02/planning.md") };
    entry.lastUpdated = QDateTime(QDate(2026, 4, 2), QTime(9, 30));
    // Parses into four blocks numbered from zero: the heading is block0, the paragraph block1, the
    // list block2 with block2item0 and block2item1, and the code fence block3. The tests look
    // labels up by these names, so inserting a block shifts the later ones.
    entry.body = QStringLiteral("## Background\n"
                                "**Priya** works with [[Dana Whitfield]] on the roadmap.\n"
                                "\n"
                                "- Leads the platform team\n"
                                "- Moved in ~~March~~ April\n"
                                "\n"
                                "```\n[[x]]\n```\n");
    entry.generation = GenerationMetadata { QStringLiteral("claude-sonnet-4-6"), QStringLiteral("people"),
        QStringLiteral("a1b2c3"), QDateTime(QDate(2026, 4, 2), QTime(10, 15)) };
    return entry;
}

// What one page passed to its closures, in order.
struct PageCalls {
    // One line per closure call, the action first and then its arguments, so a single list
    // comparison checks which closure ran, with what, and how often.
    QStringList calls;
    // Keeps its own call list, separate from the one above, so links sent to the desktop can be
    // told apart from navigation inside the app.
    FakeWorkspaceService workspace;

    // The caller owns the returned page until a window's layout adopts it. The closures capture
    // this object and the page gets a pointer to the workspace, so tests declare PageCalls before
    // the window: locals are destroyed in reverse, and the page goes first.
    IndexEntryView* page(IndexEntry entry)
    {
        return new IndexEntryView(
            std::move(entry), QStringLiteral("/archive"),
            [this](const IndexKind& kind, const QString& slug) {
                calls << QStringLiteral("openEntry ") + kind.rawValue + u' ' + slug;
            },
            [this](const QString& path) { calls << QStringLiteral("openMeeting ") + path; },
            [this](const IndexKind& kind, const QString& slug) {
                calls << QStringLiteral("openEntryInNewTab ") + kind.rawValue + u' ' + slug;
            },
            [this](const QString& path) { calls << QStringLiteral("openMeetingInNewTab ") + path; },
            [this] { calls << QStringLiteral("refresh"); }, &workspace);
    }
};

// Runs the label's markup through a text document and returns the plain text, so a comparison
// ignores tags and sees escaped characters as the reader would.
QString shownText(const QLabel* label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Searches all descendants by object name and gives null when there is none, which the bare-entry
// test relies on to prove a label was not built.
QLabel* labelNamed(const QWidget* page, const char* name)
{
    return page->findChild<QLabel*>(QLatin1String(name));
}

} // namespace

TEST(IndexEntryView, ShowsHeaderBadgeAliasesBodyAndSources)
{
    PageCalls calls;
    const IndexEntry entry = fixtureDossier();
    IndexEntryView* page = calls.page(entry);
    // The window's layout reparents the page, so the window deletes it and the test must not.
    IndexViewTestWindow window(page);
    ASSERT_TRUE(window.isReady());

    EXPECT_EQ(labelNamed(page, "entryName")->text(), QStringLiteral("Priya Raman"));
    EXPECT_EQ(labelNamed(page, "kindName")->text(), QStringLiteral("People"));
    // The expected date comes from the same formatter instead of a fixed string, so the check
    // doesn't depend on how the system writes dates.
    EXPECT_EQ(labelNamed(page, "updatedText")->text(),
        QStringLiteral("Updated ") + NoteDateFormatter::system().startText(entry.lastUpdated));
    EXPECT_EQ(labelNamed(page, "generationModel")->text(), QStringLiteral("Sonnet 4.6"));
    EXPECT_EQ(labelNamed(page, "generationText")->text(), QStringLiteral("generated"));
    // The tooltip joins the generation time, the prompt name and the hash after a # sign, all
    // taken from the fixture's generation metadata.
    EXPECT_EQ(page->refreshButton()->toolTip(),
        QStringLiteral("Generated ") + NoteDateFormatter::system().startText(entry.generation->generatedAt)
            + QStringLiteral("\nPrompt: people · #a1b2c3\nClick to refresh with Q&A."));

    EXPECT_EQ(labelNamed(page, "aliasesTitle")->text(), QStringLiteral("Also known as"));
    QStringList aliases;
    for (const QLabel* alias : page->findChildren<QLabel*>(QStringLiteral("alias"))) {
        aliases << alias->text();
    }
    EXPECT_EQ(aliases, entry.aliases);
    const QWidget* aliasesRow = page->findChild<QWidget*>(QStringLiteral("aliasesRow"));
    // A wrapped second line would add about a whole text height, well over the 8 pixels allowed
    // here for padding.
    EXPECT_LE(aliasesRow->height(), labelNamed(page, "aliasesTitle")->sizeHint().height() + 8)
        << "the aliases stay on one line";

    EXPECT_EQ(shownText(labelNamed(page, "block0")), QStringLiteral("Background"));
    EXPECT_EQ(shownText(labelNamed(page, "block1")), QStringLiteral("Priya works with Dana Whitfield on the roadmap."));
    // Reads the raw markup because shownText would drop the tags and so could not show that the
    // bold survived.
    EXPECT_TRUE(labelNamed(page, "block1")->text().contains(QStringLiteral("<strong>Priya</strong>")));
    EXPECT_EQ(shownText(labelNamed(page, "block2item0")), QStringLiteral("Leads the platform team"));
    EXPECT_TRUE(labelNamed(page, "block2item1")->text().contains(QStringLiteral("<s>March</s>")));
    const QLabel* code = labelNamed(page, "block3");
    // Plain text format keeps Qt from reading the code as markup, and the brackets must stay as
    // typed instead of becoming a wikilink as they do in the paragraph.
    EXPECT_EQ(code->textFormat(), Qt::PlainText);
    EXPECT_EQ(code->text(), QStringLiteral("[[x]]"));

    EXPECT_EQ(labelNamed(page, "sourcesTitle")->text(), QStringLiteral("SOURCE MEETINGS"));
    // Asserted, not just expected, because the next check indexes into the list.
    ASSERT_EQ(page->sourceButtons().size(), 2);
    EXPECT_EQ(
        page->sourceButtons()[0]->findChild<QLabel*>(QStringLiteral("sourcePath"))->text(), entry.sourceMeetings[0]);
    EXPECT_NE(page->findChild<QFrame*>(QStringLiteral("sourcesDivider")), nullptr);
    // Walks all descendants and keeps the buttons, so a button added to the page later must also
    // have an object name and an accessible name to pass.
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(control) != nullptr) {
            EXPECT_FALSE(control->objectName().isEmpty());
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        }
    }
    saveScreenshot(window.window()->grab(), QStringLiteral("index-entry-view"));
}

TEST(IndexEntryView, ClickingAWikilinkOpensTheEntryAndCtrlClickOpensANewTab)
{
    PageCalls calls;
    IndexEntryView* page = calls.page(fixtureDossier());
    IndexViewTestWindow window(page);
    ASSERT_TRUE(window.isReady());
    QLabel* paragraph = labelNamed(page, "block1");
    // The slug is the lower-cased, hyphenated name: Dana Whitfield becomes dana-whitfield. The
    // search moves the real pointer along the label's first line only, so the link has to stay on
    // that line at this window width.
    const auto link = findLink(paragraph, QStringLiteral("wikilink:///dana-whitfield"));
    ASSERT_TRUE(link.has_value()) << paragraph->text().toStdString();

    // clickAt is used directly here, without the wait that clickOn does itself, so the
    // double-click interval has to pass first.
    waitOutDoubleClick();
    clickAt(*link);
    ASSERT_TRUE(spinUntil([&] { return !calls.calls.isEmpty(); }));
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("openEntry people dana-whitfield") });

    calls.calls.clear();
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isAvailable());
    waitOutDoubleClick();
    keyboard.press(keyboard.keyCode(XK_Control_L));
    // Gives the key press time to be handled, so the click that follows carries the Ctrl modifier.
    xtestpointer::pumpEvents(50);
    clickAt(*link);
    // The result is kept and asserted only after Ctrl is released. A failing ASSERT returns at
    // once, which would leave the key held down on the display for whatever runs next.
    const bool called = spinUntil([&] { return !calls.calls.isEmpty(); });
    keyboard.release(keyboard.keyCode(XK_Control_L));
    ASSERT_TRUE(called);
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("openEntryInNewTab people dana-whitfield") });
}

TEST(IndexEntryView, SourceClickAndItsContextMenuOpenTheStoredPath)
{
    PageCalls calls;
    IndexEntryView* page = calls.page(fixtureDossier());
    IndexViewTestWindow window(page);
    ASSERT_TRUE(window.isReady());
    ASSERT_EQ(page->sourceButtons().size(), 2);

    clickOn(page->sourceButtons()[1]);
    ASSERT_TRUE(spinUntil([&] { return !calls.calls.isEmpty(); }));
    // The path arrives as stored in the entry, relative and without the /archive root given to the
    // page.
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("openMeeting 2026-04-02/planning.md") });

    // Emptied so that the next wait ends on the new call and not on the old one.
    calls.calls.clear();
    ASSERT_TRUE(chooseFromContextMenu(page->sourceButtons()[0], QStringLiteral("openInNewTab")));
    ASSERT_TRUE(spinUntil([&] { return !calls.calls.isEmpty(); }));
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("openMeetingInNewTab 2026-03-14/roadmap-review.md") });
}

TEST(IndexEntryView, ABareEntryShowsNoAliasesNoSourcesAndTheBorderedRefreshButton)
{
    PageCalls calls;
    IndexEntry entry = fixtureDossier();
    entry.aliases.clear();
    entry.sourceMeetings.clear();
    entry.generation.reset();
    // With markup as the whole body, the page must show it as literal text. If it reached the
    // label unescaped, shownText would parse it as an image and the comparison below would fail.
    entry.body = QStringLiteral("<img src=x onerror=alert(1)>");
    IndexEntryView* page = calls.page(entry);
    IndexViewTestWindow window(page);
    ASSERT_TRUE(window.isReady());

    // A null result means the row was never created, since findChild would also return a hidden
    // one.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("aliasesRow")), nullptr);
    EXPECT_EQ(page->findChild<QFrame*>(QStringLiteral("sourcesDivider")), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("sourcesSection")), nullptr);
    EXPECT_EQ(page->findChildren<QFrame*>(QStringLiteral("bodyDivider")).size(), 1);
    EXPECT_EQ(labelNamed(page, "generationModel"), nullptr);
    // Without generation metadata there is no date or prompt to report, so the tooltip falls back
    // to a fixed sentence.
    EXPECT_EQ(page->refreshButton()->toolTip(), QStringLiteral("Refresh this entry by asking the agent"));
    EXPECT_EQ(shownText(labelNamed(page, "block0")), QStringLiteral("<img src=x onerror=alert(1)>"));
    saveScreenshot(window.window()->grab(), QStringLiteral("index-entry-view-bare"));

    clickOn(page->refreshButton());
    ASSERT_TRUE(spinUntil([&] { return !calls.calls.isEmpty(); }));
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("refresh") });
}

TEST(IndexEntryView, OnlyWebAndMailLinksGoToTheDesktop)
{
    PageCalls calls;
    IndexEntryView* page = calls.page(fixtureDossier());
    // Calls openLink directly on a page that is never shown. The https and mailto links must reach
    // the workspace in this order, while file, smb and vscode links must reach neither the
    // workspace nor the closures.
    for (const char* link : { "https://example.org/a", "mailto:dana@example.org", "file:///etc/passwd",
             "smb://server/share", "vscode://x" }) {
        page->openLink(QUrl(QString::fromUtf8(link)));
    }
    EXPECT_EQ(calls.workspace.calls,
        (QStringList {
            QStringLiteral("openURL https://example.org/a"), QStringLiteral("openURL mailto:dana@example.org") }));
    EXPECT_TRUE(calls.calls.isEmpty());
    // The path is percent-decoded, so zo%C3%AB arrives as zoë. The link names no kind, and the
    // call reports people, the kind of the entry being shown.
    page->openLink(QUrl(QStringLiteral("wikilink:///zo%C3%AB")));
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("openEntry people zo\u00eb") });
    // No window adopted this page, so the test deletes it itself.
    delete page;
}
