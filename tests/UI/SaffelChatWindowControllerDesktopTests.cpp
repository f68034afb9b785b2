// The chat panel on the X server: built once, placed above the centre of the screen, minimized by
// a close request and by the bubble's cross under a real click, kept on screen by a show during
// its fade-out, and copying a bundle onto the real clipboard.
#include "UI/SaffelChatWindowController.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
#include "Platform/Linux/X11CompositingManager.h"
#include "Platform/Linux/X11WindowList.h"
#include "SaffelChat/SaffelChatSession.h"
#include "UI/SaffelChat/ContextBubbleView.h"

#include "Screenshots.h"
#include "support/ContextBubbleTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeCompositingManager.h"
#include "support/MissingPart.h"
#include "support/ScopedHome.h"
#include "support/WindowManagerClose.h"
#include "support/XTestPointer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bubbletest::reply;
using bubbletest::userMessage;

} // namespace

// Each test gets its own home, session and controller, plus a desktop platform whose pasteboard is
// the real clipboard. The panel itself does not exist until a test calls show, so a test fills the
// session first and reads window() or bubble() only after showChat.
class SaffelChatWindowControllerDesktop : public ::testing::Test {
protected:
    // Member initialisers run before this body, so the controller already exists when the services
    // go in. What matters is that they are installed before the first show. Tests that need a
    // compositor or a window list copy the installed set and add to it.
    SaffelChatWindowControllerDesktop()
    {
        DesktopPlatform::Services services;
        services.pasteboard = std::make_shared<QtClipboardPasteboard>();
        DesktopPlatform::install(services);
    }
    // The order matters: the controller goes first, then the events left over from its windows run
    // while the services are still installed, and then the platform is emptied for the next test.
    // Leaving the controller to the automatic member destruction would take it down after the
    // services had gone.
    ~SaffelChatWindowControllerDesktop() override
    {
        controller.reset();
        drainEvents();
        DesktopPlatform::install({});
    }

    // isVisible() is Qt's own flag and turns true as soon as the widget is shown, while
    // isExposed() follows the windowing system's report. The null checks cover the time before the
    // first show, when there is no panel, and a widget that has no native window yet.
    bool shownOnScreen() const
    {
        QWidget* panel = controller->window();
        return panel != nullptr && panel->isVisible() && panel->windowHandle() != nullptr
            && panel->windowHandle()->isExposed();
    }

    // A failing ASSERT leaves this helper but not the test that called it, so a test may still run
    // on with a panel that never came up. The extra pumping after exposure lets events that follow
    // the mapping be handled before a test measures or clicks.
    void showChat()
    {
        controller->show(session);
        ASSERT_TRUE(spinUntil([&] { return shownOnScreen(); }));
        xtestpointer::pumpEvents(100);
    }

    // Declaration order is also lifetime order: the home is in place before the session and
    // controller are built and goes away last, and the session outlives the controller that was
    // shown with it.
    ScopedHome home;
    SaffelChatSession session;
    std::unique_ptr<SaffelChatWindowController> controller = std::make_unique<SaffelChatWindowController>();
};

TEST_F(SaffelChatWindowControllerDesktop, TheFirstShowBuildsThePanelAboveTheCentreAndASecondOnlyRaisesIt)
{
    session.setMessages({ userMessage(QStringLiteral("What's up?")), reply(QStringLiteral("All **good** here.")) });
    // Constructing the controller builds no widget; the null window here is what makes the later
    // count of one bubble mean that the show built it.
    EXPECT_EQ(controller->window(), nullptr);
    showChat();

    QWidget* panel = controller->window();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), SaffelChatWindowController::panelSize);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    // Qt::Tool shares bits with other window types such as Popup and Dialog, so a plain bit test
    // would also accept those. The type has to be cut out with the mask and compared as a whole.
    EXPECT_EQ((panel->windowFlags() & Qt::WindowType_Mask), Qt::Tool);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel is centred and then lifted by 50 pixels. On a 1920x1080 area at 0,0 this gives x =
    // (1920 - 380) / 2 = 770 and y = (1080 - 560) / 2 - 50 = 210. The size is written out here, so
    // a change to panelSize has to be repeated in this line.
    const QPoint expected(area.x() + (area.width() - 380) / 2, area.y() + (area.height() - 560) / 2 - 50);
    // The position is polled because the X server and a window manager settle it after the show.
    // The panel is frameless, so its frame's corner is also the corner of its content.
    ASSERT_TRUE(spinUntil([&] { return panel->frameGeometry().topLeft() == expected; }))
        << panel->frameGeometry().x() << "," << panel->frameGeometry().y() << " instead of " << expected.x() << ","
        << expected.y();
    EXPECT_FALSE(controller->isMinimized());
    EXPECT_EQ(controller->bubblesBuilt(), 1);
    ::ContextBubbleView* bubble = controller->bubble();
    saveScreenshot(panel->grab(), QStringLiteral("SaffelChatWindowController-panel"));

    // A different session object is passed on purpose: showing the first one again could not tell
    // a bubble that was kept from one that was bound anew.
    SaffelChatSession other;
    controller->show(other);
    drainEvents();
    EXPECT_EQ(controller->bubblesBuilt(), 1);
    EXPECT_EQ(controller->bubble(), bubble);
    EXPECT_EQ(bubble->state().session(), &session) << "the bubble keeps its first session";
    EXPECT_TRUE(shownOnScreen());
}

TEST_F(SaffelChatWindowControllerDesktop, ACloseRequestMinimizesAndTheNextShowFadesBackIn)
{
    session.setMessages({ userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) });
    // The first request delivers a close event inside the process, the second starts outside the
    // widget as a window manager's would. Both have to end in the same minimized state, and they
    // run on one controller, so the bubble count must stay at one over both rounds.
    const std::pair<const char*, std::function<void(QWidget*)>> requests[] = {
        { "close()", [](QWidget* panel) { panel->close(); } },
        { "the window manager's close", [](QWidget* panel) { requestWindowManagerClose(panel); } },
    };
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        showChat();

        request(controller->window());
        // The minimized flag turns true at the end of the fade-out, not at the request, so it has
        // to be waited for. Once it is set, the hidden state and the zero opacity are checked
        // without further waiting.
        ASSERT_TRUE(spinUntil([&] { return controller->isMinimized(); }));
        EXPECT_FALSE(controller->window()->isVisible());
        EXPECT_EQ(controller->window()->windowOpacity(), 0.0);

        controller->show(session);
        // This is read before any event runs: show must clear the flag at once, while the opacity
        // climbs back over the following events.
        EXPECT_FALSE(controller->isMinimized());
        ASSERT_TRUE(spinUntil([&] { return shownOnScreen() && controller->window()->windowOpacity() > 0.99; }));
        EXPECT_EQ(controller->bubblesBuilt(), 1);
    }
}

TEST_F(SaffelChatWindowControllerDesktop, AClosedPanelFadesOutBeforeItHides)
{
    session.setMessages({ userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) });
    showChat();

    controller->window()->close();
    // The sample has to fall inside the fade: late enough for the opacity to have dropped below
    // 1.0, early enough for the panel not to be hidden yet. Changing the fade's length or its
    // curve may mean changing this wait as well.
    runEventsFor(120ms);
    EXPECT_TRUE(controller->window()->isVisible()) << "the fade runs first";
    EXPECT_FALSE(controller->isMinimized());
    EXPECT_LT(controller->window()->windowOpacity(), 1.0);
    ASSERT_TRUE(spinUntil([&] { return controller->isMinimized(); }));
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(SaffelChatWindowControllerDesktop, ClickingTheBubblesCrossMinimizesThePanel)
{
    session.setMessages({ userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) });
    showChat();
    // The button is found by its object name, so renaming it in the view makes this lookup return
    // null and stops the test at the next line.
    const QWidget* cross = controller->bubble()->findChild<QWidget*>(QStringLiteral("closeHistoryButton"));
    ASSERT_NE(cross, nullptr);

    clickAt(cross->mapToGlobal(cross->rect().center()));

    ASSERT_TRUE(spinUntil([&] { return controller->isMinimized(); }));
    EXPECT_FALSE(controller->window()->isVisible());
    // Minimizing puts the panel away but must not clear the conversation: both messages have to be
    // there for the next show.
    EXPECT_EQ(session.messages().size(), 2);
}

TEST_F(SaffelChatWindowControllerDesktop, AShowDuringTheFadeOutKeepsThePanelShown)
{
    session.setMessages({ userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) });
    showChat();

    controller->minimize();
    // 100 ms puts the show in the middle of the fade-out. The 800 ms after it give the end of that
    // fade time to arrive; if show did not cancel it, the panel would be hidden by then and the
    // checks below would fail. They do not poll, since a polled check could pass before the late
    // hide.
    runEventsFor(100ms);
    controller->show(session);
    runEventsFor(800ms);

    EXPECT_FALSE(controller->isMinimized());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_GT(controller->window()->windowOpacity(), 0.99);
}

TEST_F(SaffelChatWindowControllerDesktop, CopyingABundleLeavesExactlyThatTextOnTheClipboard)
{
    // Known older text on the clipboard means that the bundle found later must have been put there
    // by the click.
    QGuiApplication::clipboard()->setText(QStringLiteral("something older"));
    bubbletest::openReview(session, QStringLiteral("summarize this"), QStringLiteral("Quarterly plan"));
    showChat();
    // The review's buttons appear through the event loop, so they are waited for. Copy is taken
    // from the end of the list, and its text is checked before the click so that another action is
    // not triggered by mistake.
    ASSERT_TRUE(spinUntil([&] { return controller->bubble()->actionButtons().size() >= 2; }));
    QAbstractButton* copy = controller->bubble()->actionButtons().last();
    ASSERT_EQ(copy->text(), QStringLiteral("Copy"));
    xtestpointer::pumpEvents(150);

    clickAt(copy->mapToGlobal(copy->rect().center()));

    const QString bundle = QStringLiteral("**Command:** summarize this\n\n**Context:**\nQuarterly plan");
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::clipboard()->text() == bundle; }))
        << QGuiApplication::clipboard()->text().toStdString();
    // Equal plain text alone would not rule out further formats beside it. An application that
    // prefers HTML, links or images would paste those instead, so their absence is checked too.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasHtml());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_FALSE(data->hasImage());
}

TEST_F(SaffelChatWindowControllerDesktop, DraggingTheBackgroundMovesThePanel)
{
    session.setMessages({ userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) });
    showChat();
    QWidget* panel = controller->window();
    // the bubble's own background, along its bottom edge (the rest of the panel is not the window)
    ::ContextBubbleView* bubble = controller->bubble();
    const QPoint before = panel->frameGeometry().topLeft();
    // The grip lies 4 pixels above the bubble's bottom edge, at half its width. It is turned into
    // screen coordinates before the drag, because the same widget point maps elsewhere once the
    // panel moves.
    const QPoint grip = bubble->mapToGlobal(QPoint(bubble->width() / 2, bubble->height() - 4));

    dragFrom(grip, grip + QPoint(-80, 60), 12);

    // The panel must travel as far as the pointer did, within 4 pixels on each axis: a shift of
    // -84 to -76 across and 56 to 64 down passes. The slack leaves room for a few pixels lost when
    // the drag begins.
    EXPECT_TRUE(spinUntil([&] {
        const QPoint moved = panel->frameGeometry().topLeft() - before;
        return std::abs(moved.x() + 80) <= 4 && std::abs(moved.y() - 60) <= 4;
    })) << panel->frameGeometry().x() - before.x()
        << "," << panel->frameGeometry().y() - before.y();
}

TEST_F(SaffelChatWindowControllerDesktop, TheShownPanelIsActivatedSoTheReviewsKeysReachItAndASecondShowRaisesItAgain)
{
    // Another window is made active first, so the panel's activation is a real change of focus and
    // not something it had from the start.
    QWidget other;
    other.setObjectName(QStringLiteral("otherWindow"));
    other.resize(300, 120);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow(); }));
    bubbletest::openReview(session, QStringLiteral("hello"), QStringLiteral("context"));

    showChat();
    ASSERT_TRUE(spinUntil([&] { return controller->window()->isActiveWindow(); })) << "the panel takes the keys";
    ASSERT_TRUE(spinUntil([&] { return controller->bubble()->actionButtons().size() == 2; }));
    ASSERT_EQ(controller->bubble()->state().selectedActionIndex(), 0);
    // The keys are sent through the X server, which delivers them to the window that has the
    // focus. The selected index going from 0 to 1 therefore shows that the panel truly holds the
    // keyboard, beyond what isActiveWindow() claims.
    XTestKeyboard keyboard;
    keyboard.tapKeysym(XK_Right);
    EXPECT_TRUE(spinUntil([&] { return controller->bubble()->state().selectedActionIndex() == 1; }))
        << "Right reached the review";

    // another window of the user's in front; the next show brings the panel back
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow(); }));
    controller->show(session);
    EXPECT_TRUE(spinUntil([&] { return controller->window()->isActiveWindow(); }));
    EXPECT_EQ(controller->bubblesBuilt(), 1);
    keyboard.tapKeysym(XK_Left);
    EXPECT_TRUE(spinUntil([&] { return controller->bubble()->state().selectedActionIndex() == 0; }));
}

TEST_F(SaffelChatWindowControllerDesktop, CopyLastResponseLeavesExactlyTheReplyOnTheClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("something older"));
    // a thread long enough to fill the list to its limit
    QList<SaffelChatMessage> thread;
    for (int i = 0; i < 10; ++i) {
        thread << userMessage(
            QStringLiteral("Question %1 with enough words to wrap over a second line of the bubble").arg(i))
               << reply(QStringLiteral("Answer %1 that is long enough to wrap over two lines in the chat history list")
                            .arg(i));
    }
    // The loop gives 20 messages and this adds three, 23 in all. The last one is a question
    // without an answer, so the last response is the message at index 21, not the end of the
    // thread. A copy that simply took the final message would yield "Two".
    thread << userMessage(QStringLiteral("One")) << reply(QStringLiteral("The **first** answer\n- kept as typed"))
           << userMessage(QStringLiteral("Two"));
    session.setMessages(thread);
    showChat();
    QWidget* copy = controller->bubble()->findChild<QWidget*>(QStringLiteral("copyLastResponseButton"));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isVisible());
    const QWidget* bar = controller->bubble()->findChild<QWidget*>(QStringLiteral("copyBar"));
    ASSERT_NE(bar, nullptr);
    // The bar sits somewhere inside the bubble, so its corner is mapped to the panel's coordinates
    // before comparing. A list that grew with the thread instead of scrolling would push the bar
    // past the panel's lower edge, out of reach of the click.
    const QRect barInPanel(bar->mapTo(controller->window(), QPoint(0, 0)), bar->size());
    EXPECT_TRUE(controller->window()->rect().contains(barInPanel))
        << "the copy bar lies inside the panel: " << barInPanel.y() << "+" << barInPanel.height();
    saveScreenshot(controller->window()->grab(), QStringLiteral("SaffelChatWindowController-long-thread"));

    clickAt(copy->mapToGlobal(copy->rect().center()));

    // The Markdown marks and the line break have to survive: what is copied is the reply's source,
    // not the text as the bubble renders it.
    const QString answer = QStringLiteral("The **first** answer\n- kept as typed");
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::clipboard()->text() == answer; }))
        << QGuiApplication::clipboard()->text().toStdString();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasHtml());
    EXPECT_EQ(session.messages().size(), thread.size());
}

TEST_F(SaffelChatWindowControllerDesktop, AddToTrelloFollowsTheKeysEachTimeAReviewIsShown)
{
    bool configured = false;
    QStringList cards;
    // The callback reads the flag by reference, so flipping the flag later changes the answer
    // without assigning the callback again. That lets the test check that the controller asks
    // afresh for each review and does not keep the first answer.
    controller->isTrelloConfigured = [&] { return configured; };
    controller->onSendToTrello = [&](const QString& command, const std::optional<QString>&) { cards << command; };
    // The buttons are read anew on each call because they change from one review to the next. The
    // bubble exists only after a show, so this must not be called before showChat.
    const auto buttonTexts = [&] {
        QStringList texts;
        for (const QAbstractButton* button : controller->bubble()->actionButtons()) {
            texts << button->text();
        }
        return texts;
    };

    bubbletest::openReview(session, QStringLiteral("first"), std::nullopt);
    showChat();
    ASSERT_TRUE(spinUntil([&] {
        return buttonTexts() == QStringList { QStringLiteral("Send to Zo"), QStringLiteral("Copy") };
    })) << buttonTexts().join(u',').toStdString();

    // the keys are entered while the panel is up: the next review offers Trello
    session.setReviewingContext(false);
    // Ending the review leaves the panel without content, and it minimizes by itself. Waiting for
    // that first keeps the next review from being mistaken for the old one still on screen.
    ASSERT_TRUE(spinUntil([&] { return controller->isMinimized(); })) << "nothing left to show";
    configured = true;
    bubbletest::openReview(session, QStringLiteral("add a card called second"), std::nullopt);
    controller->showIfOpen();
    ASSERT_TRUE(spinUntil([&] { return shownOnScreen() && buttonTexts().size() == 3; }))
        << buttonTexts().join(u',').toStdString();
    EXPECT_EQ(buttonTexts().at(1), QStringLiteral("Add to Trello"));
    xtestpointer::pumpEvents(150);
    const QAbstractButton* trello = controller->bubble()->actionButtons().at(1);
    clickAt(trello->mapToGlobal(trello->rect().center()));
    // Comparing the whole list checks both that the callback ran and that it was handed the
    // command's full text, with the words "add a card" still in it.
    EXPECT_TRUE(spinUntil([&] { return cards == QStringList { QStringLiteral("add a card called second") }; }))
        << cards.join(u',').toStdString();

    // and removed again: the review after that has no Trello button
    session.setReviewingContext(false);
    spinUntil([&] { return controller->isMinimized(); });
    configured = false;
    bubbletest::openReview(session, QStringLiteral("third"), std::nullopt);
    controller->showIfOpen();
    EXPECT_TRUE(spinUntil([&] {
        return shownOnScreen() && buttonTexts() == QStringList { QStringLiteral("Send to Zo"), QStringLiteral("Copy") };
    })) << buttonTexts().join(u',').toStdString();
}

namespace {

// The screen as the X server shows it, in the panel's rectangle.
QImage screenUnder(const QWidget* panel)
{
    const QRect frame(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    // Window id 0 stands for the whole screen, so the picture holds whatever is visible there,
    // including windows that show through or around the panel. QWidget::grab would render the
    // panel alone and could not tell.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage();
}

// Rectangles equal up to a pixel on each edge (a rounded shape's polygon).
bool nearRect(const QRect& a, const QRect& b)
{
    // Edges are compared one by one, so the sizes may differ by two: a span from 10 to 109 matches
    // one from 9 to 110, though the widths are 100 and 102.
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1
        && std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
}

// Each channel is judged on its own and alpha is ignored. With the default tolerance, a red of 40
// matches 52 but not 53.
bool nearColour(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A plain window in one colour, under where the panel shows.
struct ColouredWindowBelow : QWidget {
    explicit ColouredWindowBelow(const QColor& colour)
    {
        setWindowTitle(QStringLiteral("below"));
        QPalette shade = palette();
        shade.setColor(QPalette::Window, colour);
        setPalette(shade);
        // The background is filled from the palette's Window role, the one role changed above,
        // which gives an even colour to compare screen pixels against.
        setAutoFillBackground(true);
    }
};

} // namespace

TEST_F(SaffelChatWindowControllerDesktop, WithoutACompositorOnlyTheBubbleIsDrawnAndTheWindowBelowShowsAroundIt)
{
    auto compositor = std::make_shared<X11CompositingManager>();
    ASSERT_TRUE(compositor->isWatching());
    ASSERT_FALSE(compositor->isRunning()) << "the headless session runs no compositor";
    // The installed set is copied and one entry replaced; installing a fresh set would drop the
    // fixture's pasteboard. This happens before the first show, so the panel is built with the
    // compositor service already there.
    DesktopPlatform::Services services = DesktopPlatform::services();
    services.compositor = compositor;
    DesktopPlatform::install(services);

    const QColor green(40, 200, 90);
    ColouredWindowBelow below(green);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The window stops 40 pixels short of the area on each side yet still lies under the whole
    // panel: on a 1920x1080 area it spans 40 to 1879 across, while the panel spans 770 to 1149.
    // Any hole in the panel's shape must therefore show this colour.
    below.setGeometry(area.adjusted(40, 40, -40, -40));
    below.show();
    ASSERT_TRUE(spinUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }, 10s));

    session.setMessages({ userMessage(QStringLiteral("What's up?")), reply(QStringLiteral("All **good** here.")) });
    showChat();
    QWidget* panel = controller->window();
    const QRect bubble = controller->bubble()->geometry();
    ASSERT_LT(bubble.height(), panel->height() - 60) << "room below the bubble";
    xtestpointer::pumpEvents(300);

    const QImage screen = screenUnder(panel);
    saveScreenshot(QPixmap::fromImage(screen), QStringLiteral("SaffelChatWindowController-no-compositor-screen"));
    // below the bubble and at its rounded corner: the window below, not black
    for (const QPoint point : { QPoint(panel->width() / 2, bubble.bottom() + 40),
             QPoint(panel->width() / 2, panel->height() - 5), QPoint(bubble.left() + 1, bubble.top() + 1) }) {
        // The third point is one pixel in from the bubble's corner: inside its bounding rectangle,
        // but outside the rounded outline. It fails if the window is cut to a plain rectangle.
        EXPECT_TRUE(nearColour(screen.pixelColor(point), green))
            << "at " << point.x() << "," << point.y() << ": " << screen.pixelColor(point).name().toStdString();
    }
    // inside the bubble: what the panel paints, opaque, on screen as painted
    const QImage painted = panel->grab().toImage();
    int checked = 0;
    // The samples stay 20 pixels inside the bubble, away from its edge and rounded corners. A
    // 300x88 bubble would give 7 columns and 3 rows, 21 points. A smaller one could leave the
    // loops nearly empty, which is why the count is checked afterwards.
    for (int y = bubble.top() + 20; y < bubble.bottom() - 20; y += 23) {
        for (int x = bubble.left() + 20; x < bubble.right() - 20; x += 37) {
            const QColor drawn = painted.pixelColor(x, y);
            // Without a compositor nothing blends a translucent pixel with what lies behind it, so
            // each sampled pixel must already be opaque in the panel's own painting.
            ASSERT_EQ(drawn.alpha(), 255) << "the bubble is painted opaque, at " << x << "," << y;
            EXPECT_TRUE(nearColour(screen.pixelColor(x, y), drawn, 24))
                << "at " << x << "," << y << ": on screen " << screen.pixelColor(x, y).name().toStdString()
                << ", painted " << drawn.name().toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

TEST_F(SaffelChatWindowControllerDesktop, TheBubblesShapeFollowsACompositorArrivingAndLeaving)
{
    auto compositor = std::make_shared<FakeCompositingManager>(false);
    DesktopPlatform::Services services = DesktopPlatform::services();
    services.compositor = compositor;
    DesktopPlatform::install(services);
    session.setMessages({ userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello")) });
    showChat();
    QWidget* panel = controller->window();
    const QRect bubble = controller->bubble()->geometry();

    // without: the bubble alone, its rounded corners cut off
    EXPECT_TRUE(nearRect(panel->mask().boundingRect(), bubble));
    // The bounding rectangle matches the bubble even though its corner pixel is outside the mask.
    // Both checks are needed: the first alone would also pass for a square-cornered shape.
    EXPECT_FALSE(panel->mask().contains(bubble.topLeft()));
    EXPECT_TRUE(panel->mask().contains(bubble.center()));

    // with one: the bubble and the room of its shadow, never the empty rest of the panel
    compositor->setRunning(true);
    // No events are run after the switch, so the mask must be updated within the compositor's
    // change notification itself. The corner cut off before is now part of the window, since
    // blending can draw it smoothly.
    EXPECT_TRUE(panel->mask().contains(bubble.topLeft()));
    EXPECT_TRUE(panel->mask().boundingRect().contains(bubble));
    EXPECT_GT(panel->mask().boundingRect().bottom(), bubble.bottom());
    EXPECT_FALSE(panel->mask().contains(QPoint(panel->width() / 2, panel->height() - 5)));
    const QImage painted = panel->grab().toImage();
    // Three pixels below the bubble there is room for its shadow. An alpha below 255 there shows
    // that the opaque painting used without a compositor was given up again.
    EXPECT_LT(painted.pixelColor(panel->width() / 2, bubble.bottom() + 3).alpha(), 255)
        << "translucent again: the shadow";

    compositor->setRunning(false);
    EXPECT_TRUE(nearRect(panel->mask().boundingRect(), bubble));
}

// The road: the panel left open over a dialog; the user clicks into the dialog's field
// and types (as a dictation's paste does); the text is the dialog's, not the panel's.
TEST_F(SaffelChatWindowControllerDesktop, APanelShowingTheChatNeitherCoversNorTakesTheKeysOfTheDialogBelow)
{
    const QString zenity = QStandardPaths::findExecutable(QStringLiteral("zenity"));
    if (zenity.isEmpty()) {
        VS_MISSING_PART("zenity");
    }
    DesktopPlatform::Services services = DesktopPlatform::services();
    services.windows = std::make_shared<X11WindowList>();
    DesktopPlatform::install(services);

    session.setMessages({ userMessage(QStringLiteral("What's up?")), reply(QStringLiteral("All good here.")) });
    showChat();
    QWidget* panel = controller->window();
    const QRect bubble = controller->bubble()->geometry();
    ASSERT_LT(bubble.height(), panel->height() - 120) << "room below the bubble";

    QProcess dialog;
    dialog.start(
        zenity, { QStringLiteral("--entry"), QStringLiteral("--title=Probe dialog"), QStringLiteral("--text=Name") });
    ASSERT_TRUE(dialog.waitForStarted(10000));
    // The active window counts only if it belongs to the dialog's process and has a non-empty
    // frame. The panel, or any other window that is active for a moment, gives nullopt and the
    // polling goes on.
    const auto dialogFrame = [&]() -> std::optional<QRect> {
        const auto active = DesktopPlatform::services().windows->activeApplication();
        if (active && active->processID == dialog.processId() && !active->windowFrame.isEmpty()) {
            return active->windowFrame;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(spinUntil([&] { return dialogFrame().has_value(); }, 20s))
        << "the dialog did not become the active window";
    xtestpointer::pumpEvents(300);
    // the panel stays above; its empty lower part lies over the middle of the dialog
    const QRect frame = *dialogFrame();
    // This is the point halfway between the bubble's bottom and the panel's lower edge. With the
    // bubble ending at 199 in a 380x560 panel it is (190, 379). For a dialog centred at (960, 540)
    // the panel then moves to (770, 161), which puts that empty point exactly on the dialog's
    // centre.
    const QPoint emptyPart(panel->width() / 2, (bubble.bottom() + panel->height()) / 2);
    panel->move(frame.center() - emptyPart);
    controller->show(session);
    xtestpointer::pumpEvents(300);
    // Without this check the test could pass for the wrong reason: had the panel not moved, the
    // click would reach the dialog with nothing lying over it.
    ASSERT_TRUE(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()).contains(frame.center()));

    clickAt(frame.center());
    xtestpointer::pumpEvents(300);
    EXPECT_FALSE(panel->isActiveWindow()) << "the click went to the panel";
    XTestKeyboard keys;
    keys.typeText("hello there");
    keys.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return dialog.state() == QProcess::NotRunning; }, 20s))
        << "the dialog did not take the keys";
    // The dialog prints the entered text on its standard output when Return accepts it, so this
    // compares what its field really received. The trimming removes the line end that follows the
    // text.
    EXPECT_EQ(QString::fromUtf8(dialog.readAllStandardOutput()).trimmed(), QStringLiteral("hello there"));
    if (dialog.state() != QProcess::NotRunning) {
        dialog.kill();
        dialog.waitForFinished(5000);
    }
}

TEST_F(SaffelChatWindowControllerDesktop, ALongUserMessageWrapsInsideTheBubble)
{
    // The address is one run of 184 characters without a space, so breaking lines between words
    // cannot make it fit; it has to be broken inside the run.
    const QString address
        = QStringLiteral("https://example.com/") + QString(160, QLatin1Char('x')) + QStringLiteral("/end");
    session.setMessages({ userMessage(QStringLiteral("please open ") + address), reply(QStringLiteral("Opened.")) });
    showChat();
    ::ContextBubbleView* bubble = controller->bubble();
    const QRect inside(bubble->mapToGlobal(QPoint(0, 0)), bubble->size());
    saveScreenshot(controller->window()->grab(), QStringLiteral("SaffelChatWindowController-long-user-message"));
    const auto bodies = bubble->findChildren<QLabel*>(QStringLiteral("messageBody"));
    ASSERT_EQ(bodies.size(), 2);
    for (QLabel* body : bodies) {
        // The labels are nested inside the bubble, so both rectangles are taken in screen
        // coordinates to make their right edges comparable.
        const QRect at(body->mapToGlobal(QPoint(0, 0)), body->size());
        EXPECT_LE(at.right(), inside.right())
            << body->accessibleName().left(30).toStdString() << " runs past the bubble's edge";
    }
    // The accessible name must carry the text as it was sent, so whatever is done to the shown
    // text to make it wrap may not leak into it.
    EXPECT_EQ(bodies.first()->accessibleName(), QStringLiteral("please open ") + address)
        << "the message itself is unchanged";
    EXPECT_GE(bodies.first()->height(), 3 * bodies.first()->fontMetrics().lineSpacing()) << "the address wraps";
}
