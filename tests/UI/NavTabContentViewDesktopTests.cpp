// An index tab over a fixture archive: its Back button, keys and wheel, the in-place and new-tab
// links of the hosted views, the page edits, the dossier refresh and a list's build button.
#include "UI/MainWindow/NavTabContentView.h"

#include "App/MainWindow/OpenIndexTab.h"
#include "App/MeetingWindowStateTestSupport.h"
#include "IndexViewTestWindow.h"
#include "Screenshots.h"
#include "UI/IndexViews/IndexEntryView.h"
#include "UI/IndexViews/IndexListView.h"
#include "UI/MainWindow/BrowserBackEventBridge.h"
#include "UI/MainWindow/GeneratedWikiPageView.h"
#include "UI/MainWindow/SecondBrainDashboardView.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include "support/XTestKeyboard.h"

namespace navtab {
namespace {

// Named after the view under test, which is therefore written `::NavTabContentView` inside this
// namespace. Each test opens a tab on some content, acts through the view or the keyboard and
// pointer, and reads the result from the tab's content and history or from the window state.
class NavTabContentView : public windowstatetest::ArchiveFixture {
protected:
    // The members are already constructed when this body runs, so the dossiers are written after
    // `state` exists but before any test loads one.
    NavTabContentView()
    {
        writeDossier(QStringLiteral("people"), QStringLiteral("dana"), QStringLiteral("Dana Whitfield"));
        writeDossier(QStringLiteral("people"), QStringLiteral("sam"), QStringLiteral("Sam Ortiz"));
        writeDossier(QStringLiteral("people"), QStringLiteral("lee"), QStringLiteral("Lee Park"));
    }

    // A tab on `content`, shown in a window of its own.
    void open(NavTabContent content)
    {
        // The fixture shares the tab with the view, so tests can read the history and content
        // directly. This tab is made here and not by the window state, so it does not appear in
        // `state.indexTabs()`.
        tab = std::make_shared<OpenIndexTab>(std::move(content));
        view = new ::NavTabContentView(tab, state);
        window = std::make_unique<IndexViewTestWindow>(view);
        ASSERT_TRUE(window->isReady());
    }
    // The loaded content is dereferenced without a check, so `slug` must name a dossier that the
    // fixture has written.
    void openDossier(const QString& slug) { open(*state.loadIndexEntryContent(IndexKind::people(), slug)); }

    // Gives an empty string when the tab shows something other than a dossier, so a comparison
    // with a slug then fails in the ordinary way.
    QString shownSlug() const
    {
        const auto* entry = tab->content().as<NavTabContent::IndexEntryContent>();
        return entry != nullptr ? entry->slug : QString();
    }
    // Looks up the hosted view on each call, since navigation can put another one in its place.
    // The result is null when the content is not a dossier.
    IndexEntryView* entryView() const { return dynamic_cast<IndexEntryView*>(view->content()); }
    // Follows a dossier link of the shown page, with Ctrl held when `newTab`.
    void follow(const QString& slug) { entryView()->openLink(QUrl(QStringLiteral("wikilink:///") + slug)); }

    // The key goes through the X server, so events are pumped for a while before the caller looks
    // at the result.
    void tapWithModifier(unsigned long keysym, unsigned long modifier)
    {
        keyboard.tapKeysym(keysym, modifier);
        xtestpointer::pumpEvents(80);
    }

    // Declared ahead of the tab and the window: members are destroyed in reverse order, so the
    // window goes before the tab and the state that the view was built on.
    MeetingWindowState state;
    std::shared_ptr<OpenIndexTab> tab;
    ::NavTabContentView* view = nullptr;
    std::unique_ptr<IndexViewTestWindow> window;
    XTestKeyboard keyboard;
};

} // namespace

// With an empty history the button is disabled, dimmed to 0.3 and explains itself in its tooltip.
// The shortcut and a click are both tried, as each could go back on its own.
TEST_F(NavTabContentView, AFreshTabsBackIsDisabledAndItsKeyDoesNothing)
{
    openDossier(QStringLiteral("dana"));
    QToolButton* back = view->backButton();
    EXPECT_FALSE(back->isEnabled());
    EXPECT_EQ(back->toolTip(), QStringLiteral("Back (no history)"));
    EXPECT_EQ(back->accessibleName(), QStringLiteral("Back"));
    EXPECT_EQ(back->iconSize(), QSize(11, 11));
    EXPECT_FALSE(back->icon().isNull());
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(back->graphicsEffect())->opacity(), 0.3);
    EXPECT_FALSE(view->bridge()->coordinator().canGoBack);

    tapWithModifier(XK_bracketleft, XK_Control_L);
    clickOn(back);
    EXPECT_EQ(shownSlug(), QStringLiteral("dana"));
}

TEST_F(NavTabContentView, AnInPlaceLinkThenCtrlBracketAltLeftAndTheButtonEachGoBackOnce)
{
    openDossier(QStringLiteral("dana"));
    follow(QStringLiteral("sam"));
    follow(QStringLiteral("lee"));
    follow(QStringLiteral("dana"));
    ASSERT_EQ(shownSlug(), QStringLiteral("dana"));
    // The history holds the pages that were left, not the one shown: dana, sam and lee, with the
    // second dana on display.
    ASSERT_EQ(tab->history().size(), 3);
    QToolButton* back = view->backButton();
    EXPECT_TRUE(back->isEnabled());
    EXPECT_EQ(back->toolTip(), QStringLiteral("Back"));
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(back->graphicsEffect())->opacity(), 1.0);
    EXPECT_TRUE(view->bridge()->coordinator().canGoBack);

    // Each way of going back is used once and must take exactly one entry, so the tab shows lee,
    // then sam, then the first dana. A key handled twice would skip a page and show at once.
    tapWithModifier(XK_bracketleft, XK_Control_L);
    EXPECT_EQ(shownSlug(), QStringLiteral("lee"));
    tapWithModifier(XK_Left, XK_Alt_L);
    EXPECT_EQ(shownSlug(), QStringLiteral("sam"));
    clickOn(back);
    EXPECT_EQ(shownSlug(), QStringLiteral("dana"));
    // The third step used up the last entry, so the button returns to the state of a fresh tab.
    EXPECT_FALSE(back->isEnabled());
    EXPECT_EQ(back->toolTip(), QStringLiteral("Back (no history)"));
    saveScreenshot(window->window()->grab(), QStringLiteral("nav-tab-dossier"));
}

// One page lies in the history, so going back is possible throughout and would show as dana.
TEST_F(NavTabContentView, AHorizontalWheelFromTheXServerNeverGoesBack)
{
    openDossier(QStringLiteral("dana"));
    follow(QStringLiteral("sam"));
    // Asserted first, because without the monitor in place the test would pass for the wrong
    // reason: nothing would be listening to the wheel.
    ASSERT_TRUE(view->bridge()->monitorInstalled());
    // Both directions are sent, so the outcome does not hinge on which of them would count as
    // back.
    scrollAt(centreOf(view), WheelDirection::right, 12);
    scrollAt(centreOf(view), WheelDirection::left, 12);
    xtestpointer::pumpEvents(100);
    EXPECT_EQ(shownSlug(), QStringLiteral("sam"));
    EXPECT_EQ(tab->history().size(), 1);
}

TEST_F(NavTabContentView, APhasedRightwardScrollOnItsWindowGoesBackOnceAndIsSwallowed)
{
    openDossier(QStringLiteral("dana"));
    follow(QStringLiteral("sam"));
    follow(QStringLiteral("lee"));
    QWindow* native = window->window()->windowHandle();
    // The same spot is given in the window's coordinates and, when sending, in global ones; it
    // lies at the centre of the view under test.
    const QPointF inside(view->mapTo(window->window(), view->rect().center()));
    int reached = 0;
    // Counts the wheel events that arrive at the window and returns false, so that it observes
    // them without holding any back.
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c)
            : count(c)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            *count += event->type() == QEvent::Wheel ? 1 : 0;
            return false;
        }
    } counter(&reached);
    // the window's own filters run after the application's: they see what the bridge passed on
    native->installEventFilter(&counter);
    // Builds a wheel event with an explicit scroll phase and delivers it synchronously, so results
    // can be checked right after the call. The angle delta follows from the pixels: 120 pixels
    // give 120 * 8 / 15 = 64.
    auto send = [&](Qt::ScrollPhase phase, QPoint pixels, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent wheel(
            inside, native->mapToGlobal(inside), pixels, pixels * 8 / 15, Qt::NoButton, modifiers, phase, false);
        QCoreApplication::sendEvent(native, &wheel);
    };
    // upward and with Shift held: passed on, nothing happens
    send(Qt::ScrollBegin, {});
    send(Qt::ScrollUpdate, { 0, 200 });
    send(Qt::ScrollEnd, {});
    send(Qt::ScrollBegin, {}, Qt::ShiftModifier);
    send(Qt::ScrollUpdate, { 200, 0 }, Qt::ShiftModifier);
    send(Qt::ScrollEnd, {}, Qt::ShiftModifier);
    // Momentum that arrives after the end of a gesture must not count, even with 400 pixels to the
    // right.
    send(Qt::ScrollMomentum, { 400, 0 });
    EXPECT_EQ(shownSlug(), QStringLiteral("lee"));
    const int passedOn = reached;
    // Three upward events, three with Shift and one of momentum: all seven reached the window, so
    // nothing was swallowed so far.
    EXPECT_EQ(passedOn, 7);

    send(Qt::ScrollBegin, {});
    // The two updates add up to 90 pixels sideways against 3 vertical, which makes the gesture
    // clearly horizontal and is enough for one step back from lee to sam.
    send(Qt::ScrollUpdate, { 50, 3 });
    send(Qt::ScrollUpdate, { 40, 0 });
    send(Qt::ScrollEnd, {});
    EXPECT_EQ(shownSlug(), QStringLiteral("sam"));
    send(Qt::ScrollBegin, {});
    // Longer than the gesture that just worked, and dana is still in the history, so neither the
    // distance nor an empty history can explain why nothing happens.
    send(Qt::ScrollUpdate, { 120, 0 });
    send(Qt::ScrollEnd, {});
    EXPECT_EQ(shownSlug(), QStringLiteral("sam")) << "within the cool-down";
    // The two gestures sent 4 + 3 = 7 events; without their two ends, 5 arrive.
    EXPECT_EQ(reached - passedOn, 5) << "began and changed pass on, the two deciding ends are swallowed";
    native->removeEventFilter(&counter);
}

TEST_F(NavTabContentView, ANewTabLinkSelectsTheTargetsTabAndLeavesThisHistoryAlone)
{
    openDossier(QStringLiteral("dana"));
    // The same call without Ctrl, for contrast: the link opens in place and adds one history
    // entry.
    entryView()->openLink(QUrl(QStringLiteral("wikilink:///sam")));
    ASSERT_EQ(tab->history().size(), 1);
    // the tab the window state opens for the target
    auto* entry = entryView();
    keyboard.press(XKeysymToKeycode(xtestpointer::display(), XK_Control_L));
    // a lone modifier press carries the state before it: a pointer move tells the window Ctrl is held
    movePointerTo(centreOf(view));
    // The second position is 3 pixels off, so the pointer really moves even if it already stood at
    // the centre, and a motion event carries the new modifier state.
    movePointerTo(centreOf(view) + QPoint(3, 3));
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier); }))
        << "the held Ctrl reached the window";
    // `openLink` is given no modifier, so the keyboard state at the time of the call decides. Ctrl
    // must stay down until it returns and is released just after.
    entry->openLink(QUrl(QStringLiteral("wikilink:///lee")));
    keyboard.release(XKeysymToKeycode(xtestpointer::display(), XK_Control_L));
    xtestpointer::pumpEvents(50);
    EXPECT_EQ(shownSlug(), QStringLiteral("sam"));
    EXPECT_EQ(tab->history().size(), 1);
    // The fixture's own tab was not opened through the state, so the single tab listed here is the
    // one the link created.
    ASSERT_EQ(state.indexTabs().size(), 1);
    const auto opened = state.indexTabs().first();
    const auto* shown = opened->content().as<NavTabContent::IndexEntryContent>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->slug, QStringLiteral("lee"));
    EXPECT_TRUE(state.selectedSurface().isIndexTab(opened->id()));
}

TEST_F(NavTabContentView, AnUnreadableTargetChangesNothing)
{
    openDossier(QStringLiteral("dana"));
    // Kept to show that a failed lookup does not even rebuild the hosted view; the same widget
    // must still be there afterwards.
    QWidget* before = view->content();
    follow(QStringLiteral("nobody"));
    EXPECT_EQ(shownSlug(), QStringLiteral("dana"));
    EXPECT_TRUE(tab->history().isEmpty());
    EXPECT_EQ(view->content(), before);
}

// Saves, renames and retypes one page in turn. Each edit must update what the tab shows while the
// history stays at the single entry made by the navigation.
TEST_F(NavTabContentView, PageEditsReplaceTheContentWithoutAHistoryEntry)
{
    writePage(QStringLiteral("people"), QStringLiteral("dana.md"), QStringLiteral("person"),
        QStringLiteral("# Dana\n\nFirst.\n"));
    const QString acme = writePage(QStringLiteral("companies"), QStringLiteral("acme.md"), QStringLiteral("company"),
        QStringLiteral("# Acme Corp\n"));
    openDossier(QStringLiteral("sam"));
    ASSERT_NE(entryView(), nullptr);
    tab->navigate(*state.loadGeneratedWikiPageContent(acme));
    ASSERT_EQ(tab->history().size(), 1);

    auto* page = dynamic_cast<GeneratedWikiPageView*>(view->content());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->onSave(page->page(), QStringLiteral("# Acme Corp\n\nSaved.\n")).has_value());
    // Fetched anew after each edit, because replacing the content may also replace the hosted view
    // and leave the old pointer stale.
    page = dynamic_cast<GeneratedWikiPageView*>(view->content());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->page().body.contains(QStringLiteral("Saved.")));
    EXPECT_EQ(tab->history().size(), 1);

    const auto renamed = page->onRename(page->page(), QStringLiteral("Acme Holdings"));
    ASSERT_TRUE(renamed.has_value());
    page = dynamic_cast<GeneratedWikiPageView*>(view->content());
    ASSERT_NE(page, nullptr);
    // The page returned by the rename must be the very one now shown, so the caller and the tab
    // agree on it.
    EXPECT_EQ(page->page(), *renamed);
    EXPECT_EQ(tab->history().size(), 1);

    const auto retyped = page->onChangeType(page->page(), QStringLiteral("organization"));
    ASSERT_TRUE(retyped.has_value());
    EXPECT_EQ(tab->content().as<NavTabContent::GeneratedWikiPageContent>()->page, *retyped);
    EXPECT_EQ(tab->history().size(), 1);

    // A single step back suffices: had an edit left an entry of its own, an earlier state of the
    // page would appear here instead of sam.
    tab->goBack();
    EXPECT_EQ(shownSlug(), QStringLiteral("sam")) << "Back after the edits returns to what came before the page";
}

TEST_F(NavTabContentView, WikilinksGoInPlaceOrToANewTabAndTitlesAreReadFresh)
{
    const QString dana = writePage(
        QStringLiteral("people"), QStringLiteral("dana.md"), QStringLiteral("person"), QStringLiteral("# Dana\n"));
    const QString acme = writePage(QStringLiteral("companies"), QStringLiteral("acme.md"), QStringLiteral("company"),
        QStringLiteral("# Acme Corp\n"));
    open(*state.loadGeneratedWikiPageContent(acme));
    auto* page = dynamic_cast<GeneratedWikiPageView*>(view->content());
    ASSERT_NE(page, nullptr);

    EXPECT_EQ(page->onResolveWikilinkTitle(QStringLiteral("dana")), std::optional<QString>(QStringLiteral("Dana")));
    // Rewrites the file behind the page's back between two lookups. The second lookup must return
    // the new heading, so a title remembered from the first would fail.
    write(QStringLiteral("wikis/people/dana.md"), QStringLiteral("---\ntype: person\n---\n\n# Dana Whitfield\n"));
    EXPECT_EQ(
        page->onResolveWikilinkTitle(QStringLiteral("dana")), std::optional<QString>(QStringLiteral("Dana Whitfield")));
    EXPECT_EQ(page->onResolveWikilinkTitle(QStringLiteral("nobody")), std::nullopt);

    // A target that cannot be found must leave the tab alone, so the in-place and new-tab checks
    // below start from an empty history.
    page->onOpenWikilink(QStringLiteral("nobody"));
    EXPECT_TRUE(tab->history().isEmpty());
    page->onOpenWikilinkInNewTab(QStringLiteral("dana"));
    EXPECT_TRUE(tab->history().isEmpty());
    ASSERT_EQ(state.indexTabs().size(), 1);
    EXPECT_EQ(state.indexTabs().first()->content().as<NavTabContent::GeneratedWikiPageContent>()->page.url, dana);

    // `page` can still be used here, since up to this point the tab has kept its first content;
    // this call is the one that navigates away from it.
    page->onOpenWikilink(QStringLiteral("dana"));
    ASSERT_EQ(tab->history().size(), 1);
    EXPECT_EQ(tab->content().as<NavTabContent::GeneratedWikiPageContent>()->page.url, dana);
}

// Watches two change signals of the window state and records their order, because whoever reacts
// to the question needs the target to be there already.
TEST_F(NavTabContentView, TheDossierRefreshSetsTheTargetThenTheQuestion)
{
    openDossier(QStringLiteral("dana"));
    QStringList changes;
    QObject::connect(
        &state, &MeetingWindowState::pendingDossierApplyChanged, [&] { changes << QStringLiteral("target"); });
    QObject::connect(&state, &MeetingWindowState::pendingQAPromptChanged, [&] {
        changes << QStringLiteral("question");
        // Checked inside the handler, at the moment the question changes; a look after both
        // changes could not tell which came first.
        EXPECT_TRUE(state.pendingDossierApply().has_value()) << "the target is set first";
    });
    clickOn(entryView()->refreshButton());
    ASSERT_TRUE(spinUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes, (QStringList { QStringLiteral("target"), QStringLiteral("question") }));
    EXPECT_EQ(state.pendingDossierApply(),
        (MeetingWindowState::PendingDossierApply {
            IndexKind::people(), QStringLiteral("dana"), QStringLiteral("Dana Whitfield") }));
    // The question uses the person's title, while the target above carries both the slug and the
    // title.
    EXPECT_EQ(state.pendingQAPrompt(), std::optional<QString>(QStringLiteral("Tell me about Dana Whitfield")));
}

TEST_F(NavTabContentView, AListWithoutItemsShowsEmptyAndItsBuildButtonSetsTheKindThenTheFlag)
{
    // The fixture writes dossiers for people only, so a list of this kind has nothing to show.
    const IndexKind kind(QStringLiteral("projects"));
    open(NavTabContent::indexList(kind));
    auto* list = dynamic_cast<IndexListView*>(view->content());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->visibleRows().isEmpty());
    QStringList changes;
    QObject::connect(
        &state, &MeetingWindowState::pendingBuildIndexKindChanged, [&] { changes << QStringLiteral("kind"); });
    QObject::connect(&state, &MeetingWindowState::showBuildIndexSheetChanged, [&] {
        changes << QStringLiteral("flag");
        // The flag announces the sheet, so the kind has to be set by the time the flag changes;
        // checking within the handler proves it.
        EXPECT_EQ(state.pendingBuildIndexKind(), kind) << "the kind is set first";
    });
    ASSERT_NE(list->buildButton(), nullptr);
    clickOn(list->buildButton());
    ASSERT_TRUE(spinUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes, (QStringList { QStringLiteral("kind"), QStringLiteral("flag") }));
    EXPECT_TRUE(state.showBuildIndexSheet());
}

TEST_F(NavTabContentView, TheDashboardsActionsReachTheWindowState)
{
    const QString acme = writePage(QStringLiteral("companies"), QStringLiteral("acme.md"), QStringLiteral("company"),
        QStringLiteral("# Acme Corp\n"));
    open(NavTabContent::secondBrain());
    auto* dashboard = dynamic_cast<SecondBrainDashboardView*>(view->content());
    ASSERT_NE(dashboard, nullptr);
    // The dashboard's callbacks are called directly, so this covers their wiring to the window
    // state and the tab, not the buttons that trigger them.
    dashboard->onBuildNextBatch();
    dashboard->onLint();
    EXPECT_TRUE(state.pendingGenerateWikiBatch());
    EXPECT_TRUE(state.pendingSecondBrainLint());
    // No file was written at this path, so the call must neither navigate nor add to the history.
    // The existing page that follows opens in place and leaves the dashboard as the one entry.
    dashboard->onOpenPage(path(QStringLiteral("wikis/companies/missing.md")));
    EXPECT_TRUE(tab->history().isEmpty());
    dashboard->onOpenPage(acme);
    EXPECT_EQ(tab->history().size(), 1);
    EXPECT_NE(tab->content().as<NavTabContent::GeneratedWikiPageContent>(), nullptr);
}

} // namespace navtab
