// The cleanup transcript window: its content, the fall-back sentence, and closing that only
// hides the one window.
#include "UI/CleanupTranscriptWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "support/EventLoop.h"

namespace {

// Finds the label by object name at any depth below the window. A missing label gives a marker
// text, so the comparison fails with a readable message instead of a null pointer being
// dereferenced.
QString labelText(QWidget* window, const char* name)
{
    auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// The two samples differ in all three fields, so text left over from the first one would be
// noticed after the second is shown. The missing last field of the other sample is what brings up
// the fall-back sentence.
const TranscriptionLabCleanupTranscript answered { QStringLiteral("Clean it."),
    QStringLiteral("<USER-INPUT>\num hi\n</USER-INPUT>"), QStringLiteral("Hi.") };
const TranscriptionLabCleanupTranscript fellBack { QStringLiteral("Other prompt."),
    QStringLiteral("<USER-INPUT>\nraw\n</USER-INPUT>"), std::nullopt };

} // namespace

TEST(CleanupTranscriptWindowController, ShowsTheExchangeAndTheFallBackSentence)
{
    CleanupTranscriptWindowController controller;
    // The window does not exist until the first show.
    EXPECT_FALSE(controller.window());
    controller.show(answered);
    QWidget* window = controller.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cleanup Transcript"));
    // The prompt stands under its heading, then a blank line, then the user input unchanged with
    // its tags.
    EXPECT_EQ(labelText(window, "sentText"),
        QStringLiteral("System prompt:\nClean it.\n\n<USER-INPUT>\num hi\n</USER-INPUT>"));
    EXPECT_EQ(labelText(window, "returnedText"), QStringLiteral("Hi."));
    EXPECT_TRUE(
        window->findChild<QLabel*>(QStringLiteral("returnedText"))->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(window->findChild<QScrollArea*>());

    // a second show reuses the window, which stays where it is, with the new content alone
    window->move(window->pos() + QPoint(40, 30));
    // The position is read back after the move and compared with itself later, so the check does
    // not depend on where the window first opened.
    const QPoint moved = window->pos();
    controller.show(fellBack);
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(window->pos(), moved);
    // A widget removed with deleteLater() remains a child until events are processed, so they are
    // drained before the labels are counted.
    drainEvents();
    EXPECT_EQ(window->findChildren<QLabel*>(QStringLiteral("returnedText")).size(), 1);
    EXPECT_EQ(labelText(window, "returnedText"),
        QStringLiteral("Cleanup fell back because the selected model was unavailable or returned no usable output."));
    EXPECT_EQ(labelText(window, "sentText"),
        QStringLiteral("System prompt:\nOther prompt.\n\n<USER-INPUT>\nraw\n</USER-INPUT>"));
}

TEST(CleanupTranscriptWindowController, ClosingHidesTheWindowInsteadOfDestroyingIt)
{
    CleanupTranscriptWindowController controller;
    controller.show(answered);
    // QPointer becomes null when the widget is destroyed, so the checks below can tell a hidden
    // window from a deleted one; a plain pointer would dangle.
    QPointer<QWidget> window = controller.window();

    // the close button
    EXPECT_FALSE(window->close());
    // close() returned false, meaning the close event was not accepted, yet the window must be out
    // of sight.
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());

    // "Done"
    controller.show(answered);
    // Seen through the pointer taken before the close, so the same window has come back rather
    // than a new one.
    EXPECT_TRUE(window->isVisible());
    // click() runs the button's handlers before it returns, so the checks need no waiting.
    window->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());

    // Ctrl+Return (the Done shortcut of the window), delivered through Qt's own key handling so
    // that the window manager's focus hand-over plays no part
    controller.show(fellBack);
    window->activateWindow();
    // Qt matches a window's shortcuts only while that window is active, so the key must not be
    // sent earlier.
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }));
    QTest::keyClick(window->windowHandle(), Qt::Key_Return, Qt::ControlModifier);
    const bool hidden = spinUntil([&] { return !window->isVisible(); });
    EXPECT_TRUE(hidden);
    ASSERT_TRUE(window);
    // After being hidden three ways, the controller still holds the window it first made.
    EXPECT_EQ(controller.window(), window.data());

    // The window is already hidden at this point; dismissing it again must not destroy it either.
    controller.dismiss();
    EXPECT_TRUE(window);
}
