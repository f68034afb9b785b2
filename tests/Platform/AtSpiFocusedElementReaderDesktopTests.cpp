// Reading another application's focus through AT-SPI in the headless session.
#include "Input/FocusedElementLocator.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/AtSpiFocusedElementReader.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Support/MainThread.h"

#include "support/EventLoop.h"
#include "support/PasteProbes.h"
#include "support/PasteTargetProcess.h"

#include <gtest/gtest.h>

namespace {

struct Session {
    Session() { LinuxDesktopPlatform::install(); }
    ~Session() { DesktopPlatform::install({}); }
    FocusedElementReader& reader() { return *DesktopPlatform::services().focusReader; }

    // The focused element of `pid`, once its accessibility bridge answers.
    AccessibleElementRef waitForFocusedElement(qint64 pid)
    {
        AccessibleElementRef found;
        spinUntil(
            [&] {
                found = reader().focusedElement(pid);
                if (!found) {
                    if (auto window = reader().focusedWindow(pid)) {
                        found = FocusedElementLocator::firstFocusedDescendant<AccessibleElementRef>(
                            window, FocusedElementLocator::focusSearchDepth,
                            [](const AccessibleElementRef& node) { return node->isFocused().value_or(false); },
                            [](const AccessibleElementRef& node) {
                                return node->children();
                            }).value_or(nullptr);
                    }
                }
                return found != nullptr;
            },
            std::chrono::seconds(20));
        return found;
    }
};

} // namespace

TEST(AtSpiFocusedElementReader, ReadsTheFocusedLineEditOfAnotherApplication)
{
    Session session;
    ASSERT_TRUE(session.reader().isAvailable());
    QList<std::pair<qint64, FocusedElementReader::Notification>> events;
    // delivered on the reader's own thread
    session.reader().setFocusHandler([&events, main = QThread::currentThread()](
                                         qint64 pid, AccessibleElementRef, FocusedElementReader::Notification n) {
        EXPECT_NE(QThread::currentThread(), main) << "focus events arrive on the accessibility thread";
        MainThread::post([&events, pid, n] { events.append({ pid, n }); });
    });
    PasteTargetProcess target({ QStringLiteral("--text"), QStringLiteral("  hello there ") });
    ASSERT_TRUE(target.waitUntilReady());
    const AccessibleElementRef field = session.waitForFocusedElement(target.pid());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), QStringLiteral("AXTextField"));
    EXPECT_EQ(field->isEditable(), true);
    EXPECT_EQ(field->isEnabled(), true);
    EXPECT_TRUE(field->valueIsSettable());
    EXPECT_TRUE(field->hasSelectedTextRange());
    EXPECT_EQ(field->value(), QStringLiteral("  hello there "));
    EXPECT_TRUE(FocusedElementLocator::isObservedPasteTarget(field));

    const auto window = session.reader().focusedWindow(target.pid());
    ASSERT_TRUE(window);
    const auto fieldFrame = field->frame();
    const auto windowFrame = window->frame();
    ASSERT_TRUE(fieldFrame && windowFrame);
    EXPECT_TRUE(windowFrame->contains(*fieldFrame));

    EXPECT_TRUE(spinUntil([&] { return !events.isEmpty(); }, std::chrono::seconds(30))) << "a focus event arrived";
    for (const auto& [pid, notification] : std::as_const(events)) {
        EXPECT_NE(pid, QCoreApplication::applicationPid()) << "our own events are not reported";
    }
}

TEST(AtSpiFocusedElementReader, NeverReadsAPasswordField)
{
    Session session;
    PasteTargetProcess target({ QStringLiteral("--password"), QStringLiteral("--text"), QStringLiteral("secret") });
    ASSERT_TRUE(target.waitUntilReady());
    const AccessibleElementRef field = session.waitForFocusedElement(target.pid());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value(), std::nullopt);
    spinUntil([] { return FocusedElementLocator().frontmostApplicationBundleIdentifier().has_value(); });
    EXPECT_NE(FocusedElementLocator().focusedElementText(), QStringLiteral("secret"));
}

TEST(AtSpiFocusedElementReader, FocusedButtonIsNoPasteTarget)
{
    Session session;
    PasteTargetProcess target({ QStringLiteral("--button") });
    ASSERT_TRUE(target.waitUntilReady());
    const AccessibleElementRef button = session.waitForFocusedElement(target.pid());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role(), QStringLiteral("AXButton"));
    EXPECT_FALSE(FocusedElementLocator::isObservedPasteTarget(button));
    EXPECT_EQ(pasteprobes::canPasteIntoFocusedElement(), false);
}
