// The chat panel on the X server: built once, placed above the centre of the screen, minimized by
// a close request and by the bubble's cross under a real click, kept on screen by a show during
// its fade-out, and copying a bundle onto the real clipboard.
#include "UI/SaffelChatWindowController.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
#include "SaffelChat/SaffelChatSession.h"
#include "UI/SaffelChat/ContextBubbleView.h"

#include "Screenshots.h"
#include "support/ContextBubbleTestSupport.h"
#include "support/EventLoop.h"
#include "support/ScopedHome.h"
#include "support/XTestPointer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bubbletest::reply;
using bubbletest::userMessage;

}  // namespace

class SaffelChatWindowControllerDesktop : public ::testing::Test {
protected:
    SaffelChatWindowControllerDesktop()
    {
        DesktopPlatform::Services services;
        services.pasteboard = std::make_shared<QtClipboardPasteboard>();
        DesktopPlatform::install(services);
    }
    ~SaffelChatWindowControllerDesktop() override
    {
        controller.reset();
        drainEvents();
        DesktopPlatform::install({});
    }

    bool shownOnScreen() const
    {
        QWidget* panel = controller->window();
        return panel != nullptr && panel->isVisible() && panel->windowHandle() != nullptr && panel->windowHandle()->isExposed();
    }

    void showChat()
    {
        controller->show(session);
        ASSERT_TRUE(spinUntil([&] { return shownOnScreen(); }, 10s));
        xtestpointer::pumpEvents(100);
    }

    ScopedHome home;
    SaffelChatSession session;
    std::unique_ptr<SaffelChatWindowController> controller = std::make_unique<SaffelChatWindowController>();
};

TEST_F(SaffelChatWindowControllerDesktop, TheFirstShowBuildsThePanelAboveTheCentreAndASecondOnlyRaisesIt)
{
    session.setMessages({userMessage(QStringLiteral("What's up?")), reply(QStringLiteral("All **good** here."))});
    EXPECT_EQ(controller->window(), nullptr);
    showChat();

    QWidget* panel = controller->window();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), SaffelChatWindowController::panelSize);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ((panel->windowFlags() & Qt::WindowType_Mask), Qt::Tool);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint expected(area.x() + (area.width() - 380) / 2, area.y() + (area.height() - 560) / 2 - 50);
    ASSERT_TRUE(spinUntil([&] { return panel->frameGeometry().topLeft() == expected; }, 3s))
        << panel->frameGeometry().x() << "," << panel->frameGeometry().y() << " instead of " << expected.x() << "," << expected.y();
    EXPECT_FALSE(controller->isMinimized());
    EXPECT_EQ(controller->bubblesBuilt(), 1);
    ::ContextBubbleView* bubble = controller->bubble();
    saveScreenshot(panel->grab(), QStringLiteral("SaffelChatWindowController-panel"));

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
    session.setMessages({userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello"))});
    showChat();

    controller->window()->close();
    EXPECT_TRUE(controller->window()->isVisible()) << "the fade runs first";
    ASSERT_TRUE(spinUntil([&] { return controller->isMinimized(); }, 2s));
    EXPECT_FALSE(controller->window()->isVisible());

    controller->show(session);
    EXPECT_FALSE(controller->isMinimized());
    ASSERT_TRUE(spinUntil([&] { return shownOnScreen() && controller->window()->windowOpacity() > 0.99; }, 3s));
    EXPECT_EQ(controller->bubblesBuilt(), 1);
}

TEST_F(SaffelChatWindowControllerDesktop, ClickingTheBubblesCrossMinimizesThePanel)
{
    session.setMessages({userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello"))});
    showChat();
    const QWidget* cross = controller->bubble()->findChild<QWidget*>(QStringLiteral("closeHistoryButton"));
    ASSERT_NE(cross, nullptr);

    clickAt(cross->mapToGlobal(cross->rect().center()));

    ASSERT_TRUE(spinUntil([&] { return controller->isMinimized(); }, 3s));
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(session.messages().size(), 2);
}

TEST_F(SaffelChatWindowControllerDesktop, AShowDuringTheFadeOutKeepsThePanelShown)
{
    session.setMessages({userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello"))});
    showChat();

    controller->minimize();
    spinUntil([] { return false; }, 100ms);
    controller->show(session);
    spinUntil([] { return false; }, 800ms);

    EXPECT_FALSE(controller->isMinimized());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_GT(controller->window()->windowOpacity(), 0.99);
}

TEST_F(SaffelChatWindowControllerDesktop, CopyingABundleLeavesExactlyThatTextOnTheClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("something older"));
    bubbletest::openReview(session, QStringLiteral("summarize this"), QStringLiteral("Quarterly plan"));
    showChat();
    ASSERT_TRUE(spinUntil([&] { return controller->bubble()->actionButtons().size() >= 2; }, 3s));
    QAbstractButton* copy = controller->bubble()->actionButtons().last();
    ASSERT_EQ(copy->text(), QStringLiteral("Copy"));
    xtestpointer::pumpEvents(150);

    clickAt(copy->mapToGlobal(copy->rect().center()));

    const QString bundle = QStringLiteral("**Command:** summarize this\n\n**Context:**\nQuarterly plan");
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::clipboard()->text() == bundle; }, 3s)) << QGuiApplication::clipboard()->text().toStdString();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasHtml());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_FALSE(data->hasImage());
}

TEST_F(SaffelChatWindowControllerDesktop, DraggingTheBackgroundMovesThePanel)
{
    session.setMessages({userMessage(QStringLiteral("Hi")), reply(QStringLiteral("Hello"))});
    showChat();
    QWidget* panel = controller->window();
    ASSERT_LT(controller->bubble()->height(), panel->height() - 40) << "some background below the bubble";
    const QPoint before = panel->frameGeometry().topLeft();
    const QPoint grip = panel->mapToGlobal(QPoint(panel->width() / 2, panel->height() - 15));

    dragFrom(grip, grip + QPoint(-80, 60), 12);

    EXPECT_TRUE(spinUntil([&] {
        const QPoint moved = panel->frameGeometry().topLeft() - before;
        return std::abs(moved.x() + 80) <= 4 && std::abs(moved.y() - 60) <= 4;
    }, 3s)) << panel->frameGeometry().x() - before.x() << "," << panel->frameGeometry().y() - before.y();
}
