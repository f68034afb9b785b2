// The cleanup transcript window: its content, the fall-back sentence, and closing that only
// hides the one window.
#include "UI/CleanupTranscriptWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"

namespace {

QString labelText(QWidget* window, const char* name)
{
    auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

const TranscriptionLabCleanupTranscript answered{QStringLiteral("Clean it."), QStringLiteral("<USER-INPUT>\num hi\n</USER-INPUT>"),
                                                 QStringLiteral("Hi.")};
const TranscriptionLabCleanupTranscript fellBack{QStringLiteral("Other prompt."), QStringLiteral("<USER-INPUT>\nraw\n</USER-INPUT>"),
                                                 std::nullopt};

} // namespace

TEST(CleanupTranscriptWindowController, ShowsTheExchangeAndTheFallBackSentence)
{
    CleanupTranscriptWindowController controller;
    EXPECT_FALSE(controller.window());
    controller.show(answered);
    QWidget* window = controller.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cleanup Transcript"));
    EXPECT_EQ(labelText(window, "sentText"), QStringLiteral("System prompt:\nClean it.\n\n<USER-INPUT>\num hi\n</USER-INPUT>"));
    EXPECT_EQ(labelText(window, "returnedText"), QStringLiteral("Hi."));
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("returnedText"))->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(window->findChild<QScrollArea*>());

    // a second show reuses the window, which stays where it is, with the new content alone
    window->move(window->pos() + QPoint(40, 30));
    const QPoint moved = window->pos();
    controller.show(fellBack);
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(window->pos(), moved);
    drainEvents();
    EXPECT_EQ(window->findChildren<QLabel*>(QStringLiteral("returnedText")).size(), 1);
    EXPECT_EQ(labelText(window, "returnedText"),
              QStringLiteral("Cleanup fell back because the selected model was unavailable or returned no usable output."));
    EXPECT_EQ(labelText(window, "sentText"), QStringLiteral("System prompt:\nOther prompt.\n\n<USER-INPUT>\nraw\n</USER-INPUT>"));
}

TEST(CleanupTranscriptWindowController, ClosingHidesTheWindowInsteadOfDestroyingIt)
{
    CleanupTranscriptWindowController controller;
    controller.show(answered);
    QPointer<QWidget> window = controller.window();

    // the close button
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());

    // "Done"
    controller.show(answered);
    EXPECT_TRUE(window->isVisible());
    window->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());

    // Ctrl+Return, typed on the X server's keyboard; the window manager may hand the input focus
    // over a little after the window shows itself active, so the chord is typed again until it
    // lands
    controller.show(fellBack);
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }, std::chrono::seconds(10)));
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    bool hidden = false;
    for (int attempt = 0; attempt < 10 && !hidden; ++attempt) {
        constexpr unsigned returnKey = 36;
        keys.press(XTestKeyboard::controlR);
        keys.press(returnKey);
        keys.release(returnKey);
        keys.release(XTestKeyboard::controlR);
        hidden = spinUntil([&] { return !window->isVisible(); }, std::chrono::seconds(1));
    }
    EXPECT_TRUE(hidden);
    ASSERT_TRUE(window);
    EXPECT_EQ(controller.window(), window.data());

    controller.dismiss();
    EXPECT_TRUE(window);
}
