// The Cleanup page over an application object of fakes, driven with the real pointer and keyboard:
// the cleanup switch and its load error, the prompt's reset and the correction lists.
#include "Support/BackgroundWork.h"
#include "UI/SettingsWindow/SettingsViewCleanup.h"

#include "App/AppStateTestRig.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Cleanup/DefaultCleanupPrompt.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/CorrectionsEditor.h"
#include "UI/Components/ScreenRecordingRecoveryView.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingTimerSource.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Opens the Cleanup page in a test window over an application object made of fakes, so that real
// clicks and keys can be followed through to the stored settings, the correction store and the
// model manager. A test first prepares files or settings, then opens the page, acts on it and
// waits for the effect, because input and model loading both finish later. Closing tears the page
// down before the application object it works on, and a test may then build and open again to see
// what was kept.
class CleanupPageRig : public appstatetest::AppStateRig {
protected:
    // Closes here, while the application object of the base class still exists. Calling it after a
    // test has already closed is harmless, as the pointers are then empty.
    ~CleanupPageRig() override { close(); }

    ::SettingsViewCleanup& open()
    {
        // Tests that need a model file or settings in place build beforehand; the others get the
        // application object here.
        if (!appState) {
            build();
        }
        SettingsViewState::Environment environment;
        environment.timers = std::make_shared<FakeMeetingTimerSource>();
        // The page is handed this state by reference, so the state has to outlive it.
        state = std::make_unique<SettingsViewState>(SettingsSection::cleanup, environment);
        page = new ::SettingsViewCleanup(SettingsWindowServices::of(*appState), *state);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        // The scroll area takes ownership of the page, so the page is not deleted separately.
        scroll->setWidget(page);
        scroll->setMinimumHeight(600);
        window = std::make_unique<LabViewTestWindow>(scroll, 760);
        EXPECT_TRUE(window->isReady());
        drainEvents();
        return *page;
    }

    void close()
    {
        // The window goes before the state that its page uses. Background jobs are then waited
        // for, and only after that are events drained, so that whatever those jobs posted is
        // handled before the caller goes on.
        window.reset();
        state.reset();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }

    // Scrolls the widget into view and clicks near its left edge.
    void click(QWidget* widget)
    {
        scroll->ensureWidgetVisible(widget, 20, 20);
        drainEvents();
        // The click lands 8 pixels in because a check box stretched across the page reacts only
        // over its box and label, and its centre may be blank.
        clickAt(widget->mapToGlobal(QPoint(8, widget->height() / 2)));
    }

    // The local model loaded, as at start-up with cleanup on.
    void loadCompactModel()
    {
        // The file has to be in place before the load is asked for. Its content is only filler, 14
        // bytes repeated 40 times.
        models.place(TextCleanupManager::compactModel().kind, QByteArray("compact model ").repeated(40));
        build();
        appState->textCleanupManager().loadModel(TextCleanupManager::compactModel().kind);
        ASSERT_TRUE(spinUntil([&] { return appState->textCleanupManager().state().isReady(); }));
    }

    // Declared before the window, so that the window is also destroyed first when the members go.
    std::unique_ptr<SettingsViewState> state;
    ::SettingsViewCleanup* page = nullptr;
    QScrollArea* scroll = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
};

// The suite is named after the type; inside the tests the type itself is ::SettingsViewCleanup.
using SettingsViewCleanup = CleanupPageRig;

TEST_F(SettingsViewCleanup, TurningCleanupOffStoresItAndUnloadsTheModel)
{
    loadCompactModel();
    // A weak pointer, so that the test does not keep the model alive itself; its expiry then
    // proves that the last owner has let go.
    std::weak_ptr<FakeLocalLanguageModel> model = llm.lastModel();
    ASSERT_FALSE(model.expired());
    ::SettingsViewCleanup& shown = open();
    ASSERT_TRUE(shown.enableCleanupToggle()->isChecked());
    click(shown.enableCleanupToggle());
    ASSERT_TRUE(spinUntil([&] { return !shown.enableCleanupToggle()->isChecked(); }));
    // The key's presence is checked first, so the false read next is a stored value and not a
    // missing one.
    ASSERT_TRUE(standard->contains(QStringLiteral("cleanupEnabled")));
    EXPECT_FALSE(standard->boolValue(QStringLiteral("cleanupEnabled")));
    ASSERT_TRUE(spinUntil([&] { return model.expired(); })) << "the local model is let go";
    EXPECT_TRUE(appState->textCleanupManager().state().isIdle());
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Cleanup disabled; unloading local cleanup models.")));

    // on again: the selected model loads once more
    click(shown.enableCleanupToggle());
    ASSERT_TRUE(spinUntil([&] { return appState->textCleanupManager().state().isReady(); }));
    EXPECT_TRUE(standard->boolValue(QStringLiteral("cleanupEnabled")));
    // One creation for the first load and one for the reload: switching back on makes a new model
    // instead of reviving the old one.
    EXPECT_EQ(llm.createdPaths().size(), 2u);
}

TEST_F(SettingsViewCleanup, ALoadErrorShowsInRedOnlyWhileCleanupIsOn)
{
    // Without a message from the manager a general text is used; otherwise the message is shown
    // unchanged.
    EXPECT_EQ(::SettingsViewCleanup::loadErrorText(std::nullopt), QStringLiteral("Error loading model"));
    EXPECT_EQ(::SettingsViewCleanup::loadErrorText(QStringLiteral("The file is damaged.")),
        QStringLiteral("The file is damaged."));

    models.place(TextCleanupManager::compactModel().kind, QByteArray("compact model ").repeated(40));
    // The file is present but creating the model from it fails, which leads the load into its
    // error state.
    llm.failCreation = true;
    build();
    ::SettingsViewCleanup& shown = open();
    EXPECT_FALSE(shown.errorLine()->isVisible());
    // The load starts with the page already open, so the line has to appear through a change of
    // state and not through the first fill.
    appState->textCleanupManager().loadModel(TextCleanupManager::compactModel().kind);
    ASSERT_TRUE(spinUntil([&] { return shown.errorLine()->isVisible(); }));
    ASSERT_TRUE(appState->textCleanupManager().errorMessage().has_value());
    EXPECT_EQ(shown.errorLine()->text(), *appState->textCleanupManager().errorMessage());
    EXPECT_EQ(shown.errorLine()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-cleanup-load-error")));

    click(shown.enableCleanupToggle());
    // Switching cleanup off is enough to hide the error.
    ASSERT_TRUE(spinUntil([&] { return !shown.errorLine()->isVisible(); }));
}

TEST_F(SettingsViewCleanup, ResetToDefaultStoresTheBuiltInPrompt)
{
    build();
    // Set before the page opens, so the editor starts with a text that differs from the default
    // and the reset has something to change.
    appState->settings().setCleanupPrompt(QStringLiteral("Only fix the spelling."));
    ::SettingsViewCleanup& shown = open();
    EXPECT_EQ(shown.promptEditor()->text(), QStringLiteral("Only fix the spelling."));
    EXPECT_EQ(shown.resetPromptButton()->text(), QStringLiteral("Reset to Default"));
    click(shown.resetPromptButton());
    ASSERT_TRUE(spinUntil([&] { return shown.promptEditor()->text() == defaultCleanupPrompt(); }));
    // The length is pinned, so any change to the built-in prompt also needs a new number here.
    EXPECT_EQ(defaultCleanupPrompt().size(), 3351);
    EXPECT_TRUE(defaultCleanupPrompt().startsWith(
        QStringLiteral("You are a transcription cleanup tool. You are NOT a chatbot.")));
    // The reset writes the full default text into the store, so the key holds a value afterwards.
    EXPECT_EQ(standard->string(QStringLiteral("cleanupPrompt")), defaultCleanupPrompt());
}

TEST_F(SettingsViewCleanup, TypedMisheardLinesGiveOneReplacementAndComeBackInANewWindow)
{
    ::SettingsViewCleanup& shown = open();
    QPlainTextEdit* editor = shown.commonlyMisheardEditor()->textEditor()->editor();
    scroll->ensureWidgetVisible(shown.commonlyMisheardEditor(), 20, 20);
    drainEvents();
    clickAt(editor->mapToGlobal(editor->rect().center()));
    // Typed keys go to whichever widget has the focus, so typing must not start before the editor
    // has it.
    ASSERT_TRUE(spinUntil([&] { return editor->hasFocus(); }));
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    keys.typeText("open claw -> OpenClaw");
    keys.tapKeysym(XK_Return);
    keys.typeText("nope");
    // The second line has no arrow: it stays in the text but gives no replacement, so two lines
    // lead to one entry.
    const QString typed = QStringLiteral("open claw -> OpenClaw\nnope");
    ASSERT_TRUE(spinUntil([&] { return appState->correctionStore().commonlyMisheardText() == typed; }))
        << appState->correctionStore().commonlyMisheardText().toStdString();
    const QList<MisheardReplacement> replacements = appState->correctionStore().commonlyMisheard();
    ASSERT_EQ(replacements.size(), 1);
    EXPECT_EQ(replacements.first().wrong, QStringLiteral("open claw"));
    EXPECT_EQ(replacements.first().right, QStringLiteral("OpenClaw"));
    // The draft is stored exactly as typed, unusable line included, which is why the reopened
    // editor can show the same text.
    EXPECT_EQ(standard->string(QStringLiteral("commonlyMisheardDraft")), typed);

    // a new window over a new application object reads the stored draft
    close();
    // The old application object goes only after the page is closed; the new one then has to find
    // the draft in the settings store.
    appState.reset();
    build();
    ::SettingsViewCleanup& reopened = open();
    EXPECT_EQ(reopened.commonlyMisheardEditor()->text(), typed);
    // The replacements are worked out again from the stored draft, with the same single result.
    EXPECT_EQ(appState->correctionStore().commonlyMisheard().size(), 1);
}

TEST_F(SettingsViewCleanup, TheRecoveryNoticesFollowTheirSwitchesWhileScreenCaptureIsRefused)
{
    build();
    // One switch starts on and the other off, so each notice can be seen to follow its own switch.
    appState->settings().setFrontmostWindowContextEnabled(true);
    appState->settings().setPostPasteLearningEnabled(false);
    ::SettingsViewCleanup& shown = open();
    // Both notices depend on this refusal; with the permission granted, the switches alone would
    // not show them.
    ASSERT_FALSE(state->hasScreenRecordingPermission()) << "no platform is installed: capture reads as refused";
    EXPECT_TRUE(shown.windowContextRecovery()->isVisible());
    EXPECT_FALSE(shown.learningRecovery()->isVisible());
    click(shown.learningToggle());
    ASSERT_TRUE(spinUntil([&] { return shown.learningRecovery()->isVisible(); }));
    EXPECT_TRUE(standard->boolValue(QStringLiteral("postPasteLearningEnabled")));
    click(shown.windowContextToggle());
    // The permission is still refused at this point, so it is the switch alone that hides the
    // notice.
    ASSERT_TRUE(spinUntil([&] { return !shown.windowContextRecovery()->isVisible(); }));
    EXPECT_FALSE(appState->settings().frontmostWindowContextEnabled());
}

} // namespace
