// The missing-key notice of the build-index sheet, with its two buttons clicked for real.
#include "UI/MainWindow/MissingAPIKeyView.h"

#include "LabViewTestWindow.h"
#include "support/EventLoop.h"

#include <QLabel>
#include <QPushButton>

#include "support/XTestPointer.h"

#include <gtest/gtest.h>

namespace missingkeytest {
namespace {

// The fixture shares its name with the widget it tests, so it sits in a namespace of its own and
// the widget is written with a leading :: throughout.
class MissingAPIKeyView : public ::testing::Test {
protected:
    // Without settings, onOpenSettings stays unset, which is the case the button has to cope with.
    // The ASSERT at the end leaves only this helper, not the test that called it.
    void show(bool withSettings)
    {
        view = new ::MissingAPIKeyView;
        view->onClose = [this] { calls << QStringLiteral("close"); };
        if (withSettings) {
            view->onOpenSettings = [this] { calls << QStringLiteral("settings"); };
        }
        // On a second call the new window is built before the old one is destroyed.
        window = std::make_unique<LabViewTestWindow>(view, 480);
        ASSERT_TRUE(window->isReady());
    }
    void click(QPushButton* button)
    {
        // The pointer works in screen coordinates, so the button's centre is mapped to them first.
        clickAt(button->mapToGlobal(button->rect().center()));
        xtestpointer::pumpEvents(80);
        drainEvents();
    }

    ::MissingAPIKeyView* view = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
    // Records the callbacks in the order they came, so a test can check the sequence as well as
    // the calls.
    QStringList calls;
};

} // namespace

TEST_F(MissingAPIKeyView, ShowsWhatIsMissingAndWhereToAddIt)
{
    show(true);
    EXPECT_EQ(view->width(), 400);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Claude API key required"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("explanation"))->text(),
        QStringLiteral("Index building uses Claude (Anthropic API). Add your API key in Settings \u2192 Meeting "
                       "Transcript \u2192 Cloud API."));
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("keyIcon"))->pixmap().isNull());
    EXPECT_EQ(view->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(view->openSettingsButton()->text(), QStringLiteral("Open Settings"));
}

TEST_F(MissingAPIKeyView, OpenSettingsOpensThenClosesAndOnlyClosesWithoutSettings)
{
    const struct {
        bool withSettings;
        QStringList calls;
    } cases[] = {
        { true, { QStringLiteral("settings"), QStringLiteral("close") } },
        { false, { QStringLiteral("close") } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.withSettings);
        // Both cases run in one fixture, so the first case's calls would otherwise count in the
        // second.
        calls.clear();
        show(each.withSettings);
        click(view->openSettingsButton());
        EXPECT_EQ(calls, each.calls);
    }
}

TEST_F(MissingAPIKeyView, CancelOnlyCloses)
{
    // The settings callback is set here, so a lone "close" shows that Cancel does not call it.
    show(true);
    click(view->cancelButton());
    EXPECT_EQ(calls, QStringList { QStringLiteral("close") });
}

} // namespace missingkeytest
