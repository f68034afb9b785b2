// The copy button: the text of the moment on the clipboard, then "Copied!" for 2 s per click.
#include "UI/Components/CopyButton.h"

#include "Platform/DesktopPlatform.h"
#include "support/EventLoop.h"
#include "support/FakePasteboard.h"
#include "support/XTestPointer.h"

#include <QElapsedTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace copy_button_tests {

// Named as the type so that the suite is; the widget itself is `::CopyButton`.
class CopyButton : public ::testing::Test {
protected:
    // Runs before each test body, so that the button's copy lands in an object the test can read.
    // The fixture keeps its own shared pointer to it, and GoogleTest builds a new fixture, with an
    // empty log, for each test.
    void SetUp() override
    {
        DesktopPlatform::Services services;
        services.pasteboard = pasteboard;
        DesktopPlatform::install(services);
    }
    // Puts empty services in place so that this test's pasteboard does not stay installed for the
    // next one.
    void TearDown() override { DesktopPlatform::install({}); }

    void showButton(::CopyButton& button)
    {
        button.show();
        // The click goes to a screen position, so the window has to be exposed first. The handle
        // is tested before use because a widget has none until its native window exists.
        ASSERT_TRUE(spinUntil([&] { return button.windowHandle() && button.windowHandle()->isExposed(); }));
    }
    void click(::CopyButton& button) { clickAt(button.mapToGlobal(button.rect().center())); }
    std::optional<QString> clipboard() { return pasteboard->string(); }

    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
};

TEST_F(CopyButton, ShowsItsLabelWithTheCopySymbolUntilClicked)
{
    ::CopyButton button([] { return QStringLiteral("x"); }, QStringLiteral("Copy thread"));
    showButton(button);
    EXPECT_EQ(button.text(), QStringLiteral("Copy thread"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Copy thread"));
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_FALSE(button.copied());
    EXPECT_TRUE(pasteboard->log.isEmpty());
}

TEST_F(CopyButton, AClickReplacesTheClipboardWithTheTextOfThatMoment)
{
    pasteboard->setString(QStringLiteral("older"));
    // Drops what the seeding above may have logged, leaving only the button's own calls for the
    // comparison below.
    pasteboard->log.clear();
    QString current = QStringLiteral("first");
    ::CopyButton button([&] { return current; }, QStringLiteral("Copy trace"));
    showButton(button);
    // Changed after the button was built and shown: a button that read its text early would copy
    // "first".
    current = QStringLiteral("second");
    click(button);
    ASSERT_TRUE(spinUntil([&] { return button.copied(); }));
    EXPECT_EQ(clipboard(), QStringLiteral("second"));
    EXPECT_EQ(pasteboard->log, (QStringList { QStringLiteral("clear"), QStringLiteral("setString:second") }));
    EXPECT_EQ(button.text(), QStringLiteral("Copied!"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Copied!"));
}

TEST_F(CopyButton, TheCaptionReturnsTwoSecondsAfterTheEarlierOfTwoClicks)
{
    // Counts how often the text is asked for. The second click is recognised by this number, since
    // copied() is already true by then.
    int copies = 0;
    ::CopyButton button([&] { return QString::number(++copies); }, QStringLiteral("Copy thread"));
    showButton(button);
    QElapsedTimer sinceFirst;
    click(button);
    sinceFirst.start();
    ASSERT_TRUE(spinUntil([&] { return button.copied(); }));
    EXPECT_FALSE(happensWithin([&] { return !button.copied(); }, 900ms));
    click(button);
    ASSERT_TRUE(spinUntil([&] { return copies == 2; }));
    EXPECT_EQ(clipboard(), QStringLiteral("2"));
    // the first click's reset still fires on time: a reset that restarted would wait 2 s more
    ASSERT_TRUE(spinUntil([&] { return !button.copied(); }));
    // The second click comes about 0.9 s after the first, so a restarted reset would end near 2.9
    // s and miss this bound. The lower bound catches a caption that returns too early.
    EXPECT_LT(sinceFirst.elapsed(), 2700);
    EXPECT_GE(sinceFirst.elapsed(), 1900);
    EXPECT_EQ(button.text(), QStringLiteral("Copy thread"));
}

} // namespace copy_button_tests
