// The debug-log window: live lines, "Copy Log", "Clear", and closing that gives back the
// live-viewer count.
#include "UI/DebugLogWindowController.h"

#include "Debug/DebugLogStore.h"

#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

struct DebugLogWindowFixture : testing::Test {
    QTemporaryDir folder;
    DebugLogStore store { 250, folder.filePath(QStringLiteral("debug-log.json")) };
    DebugLogWindowController controller;

    QPlainTextEdit* logView() const
    {
        return controller.window()->findChild<QPlainTextEdit*>(QStringLiteral("logText"));
    }
    QPushButton* button(const char* name) const
    {
        return controller.window()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QString shownText() const { return logView()->toPlainText(); }
};

// The suite is named after the type; inside the tests the type itself is ::DebugLogWindowController.
using DebugLogWindowController = DebugLogWindowFixture;

TEST_F(DebugLogWindowController, ShowsTheLogLiveAndHoldsOneViewerCount)
{
    store.record(DebugLogCategory::model, QStringLiteral("Model loaded."));
    EXPECT_FALSE(controller.window());
    controller.show(&store);
    QWidget* window = controller.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vornt Saffel Debug Log"));
    EXPECT_GE(window->width(), 640);
    EXPECT_GE(window->height(), 420);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(store.liveViewerCount(), 1);
    EXPECT_EQ(shownText(), store.formattedText());
    EXPECT_TRUE(shownText().endsWith(QStringLiteral("Model loaded.")));

    // sensitive lines are kept while the window is shown, and appear at once
    store.recordSensitive(DebugLogCategory::cleanup, QStringLiteral("Pasted: hello there"));
    EXPECT_TRUE(shownText().endsWith(QStringLiteral("Pasted: hello there"))) << shownText().toStdString();
    // so do lines from other threads, once they reach the main thread
    std::thread([logger = DebugLogStore::logger(&store)] {
        logger(DebugLogCategory::performance, QStringLiteral("From a worker."));
    }).join();
    ASSERT_TRUE(spinUntil([&] { return shownText().endsWith(QStringLiteral("From a worker.")); }));

    // a second show raises the same window and keeps the count at one
    controller.show(&store);
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(store.liveViewerCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }));

    EXPECT_TRUE(saveScreenshot(window->grab(), QStringLiteral("debug-log-window")));
}

TEST_F(DebugLogWindowController, CopyPutsTheFormattedLogOnTheClipboardAndClearEmptiesIt)
{
    store.record(DebugLogCategory::model, QStringLiteral("one"));
    store.record(DebugLogCategory::hotkey, QStringLiteral("two"));
    store.record(DebugLogCategory::cleanup, QStringLiteral("three"));
    controller.show(&store);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("something else"));

    ASSERT_TRUE(button("copyLogButton")->isEnabled());
    button("copyLogButton")->click();
    ASSERT_TRUE(spinUntil([&] { return clipboard->text() == store.formattedText(); }));
    EXPECT_EQ(clipboard->text().count(QStringLiteral("\n\n")), 2);

    button("clearButton")->click();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(shownText(), QStringLiteral("No debug events yet."));
    EXPECT_FALSE(button("copyLogButton")->isEnabled());
    EXPECT_FALSE(button("clearButton")->isEnabled());

    store.record(DebugLogCategory::model, QStringLiteral("again"));
    EXPECT_TRUE(button("clearButton")->isEnabled());
}

TEST_F(DebugLogWindowController, ClosingHidesTheWindowAndEndsLiveViewing)
{
    controller.show(&store);
    QPointer<QWidget> window = controller.window();
    EXPECT_EQ(shownText(), QStringLiteral("No debug events yet."));
    EXPECT_FALSE(button("copyLogButton")->isEnabled());

    EXPECT_FALSE(window->close());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller.isLiveViewing());
    EXPECT_EQ(store.liveViewerCount(), 0);

    // with nobody watching, sensitive lines are dropped
    store.recordSensitive(DebugLogCategory::cleanup, QStringLiteral("secret words"));
    EXPECT_TRUE(store.entries().isEmpty());

    // the next show brings back the same window, with its size
    window->resize(700, 500);
    controller.show(&store);
    EXPECT_EQ(controller.window(), window.data());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(700, 500));
    EXPECT_EQ(store.liveViewerCount(), 1);

    // a controller that goes away gives its count back
    DebugLogStore other(250, folder.filePath(QStringLiteral("other.json")));
    {
        ::DebugLogWindowController second;
        second.show(&other);
        EXPECT_EQ(other.liveViewerCount(), 1);
    }
    EXPECT_EQ(other.liveViewerCount(), 0);
}

TEST_F(DebugLogWindowController, NewLinesFollowTheBottomUnlessTheUserScrolledUp)
{
    for (int i = 0; i < 120; ++i) {
        store.record(DebugLogCategory::model, QStringLiteral("line %1").arg(i));
    }
    controller.show(&store);
    QScrollBar* bar = logView()->verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    store.record(DebugLogCategory::model, QStringLiteral("newest"));
    ASSERT_TRUE(spinUntil([&] { return bar->value() == bar->maximum(); }));

    // scrolled up well beyond the slack: new lines leave the view where it is
    bar->setValue(bar->maximum() / 2);
    EXPECT_FALSE(controller.shouldFollowTail());
    const int held = bar->value();
    store.record(DebugLogCategory::model, QStringLiteral("another"));
    drainEvents();
    EXPECT_EQ(bar->value(), held);

    // back to the bottom: following again
    bar->setValue(bar->maximum());
    EXPECT_TRUE(controller.shouldFollowTail());
    store.record(DebugLogCategory::model, QStringLiteral("last"));
    ASSERT_TRUE(spinUntil([&] { return bar->value() == bar->maximum(); }));
}

TEST_F(DebugLogWindowController, AFullLogKeepsFollowingNewLines)
{
    for (int i = 0; i < 250; ++i) {
        store.record(DebugLogCategory::model, QStringLiteral("line %1").arg(i));
    }
    ASSERT_EQ(store.entries().size(), 250);
    controller.show(&store);
    QScrollBar* bar = logView()->verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    // the list stays at 250 while a line that wraps over several rows replaces a short one
    const QString newest
        = QStringLiteral("newest ") + QString(QStringLiteral("wrapping words ")).repeated(40) + QStringLiteral("end");
    store.record(DebugLogCategory::model, newest);
    ASSERT_EQ(store.entries().size(), 250);
    ASSERT_TRUE(spinUntil([&] { return bar->value() == bar->maximum(); }));
    drainEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    // the end of the newest line is on screen
    QTextCursor atEnd(logView()->document());
    atEnd.movePosition(QTextCursor::End);
    EXPECT_TRUE(shownText().endsWith(QStringLiteral("end")));
    EXPECT_TRUE(logView()->viewport()->rect().contains(logView()->cursorRect(atEnd).center()));
}

} // namespace
