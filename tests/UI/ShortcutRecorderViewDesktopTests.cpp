/*
 * Clicks the recorder's button, feeds the view key events and checks what it shows, captures and
 * reports. The fixture gives the view two callbacks that append to the events and chords lists, so
 * a test can compare the order of calls as well as their content. Most tests send hand-made events
 * straight to the view, which needs neither focus nor a keyboard; one goes through the X server
 * and so needs an active window. A recording ends with a chord once the last held key is released,
 * or without one on Escape as the first key, a second click or hiding. The contrast test builds
 * its own recorders on a coloured page.
 */
#include "UI/ShortcutRecorderView.h"

#include "App/AppTheme.h"
#include "DarkPalette.h"
#include "PictureContrast.h"
#include "Screenshots.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QVBoxLayout>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// X key codes, which Qt on xcb reports as the native scan code.
constexpr quint32 superR = 134;
constexpr quint32 altR = 108;
constexpr quint32 space = 65;
constexpr quint32 escape = 9;
constexpr quint32 letterA = 38;

// Gives each test a fresh view that already holds Right Super + Right Alt. That chord is what the
// idle button shows until another one is recorded, and what it returns to after a cancel.
class ShortcutRecorderViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both callbacks capture this and write into the fixture's lists, so the view must not
        // outlive them.
        view = std::make_unique<ShortcutRecorderView>(
            QStringLiteral("Hold to Record"), KeyChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt },
            [this](bool recording) { events.push_back(recording ? "recording" : "idle"); },
            [this](const KeyChord& chord) {
                events.push_back("chord");
                chords.push_back(chord);
            });
        // The view has to be shown: isVisible() on the caption is true only when its parents are
        // visible too, and the hiding test needs something to hide.
        view->show();
    }

    // A key event as Qt on xcb makes it from the X server's.
    void key(QEvent::Type type, quint32 scanCode, Qt::Key qtKey = Qt::Key_unknown, bool autoRepeat = false)
    {
        // No modifiers and no text are set, and the Qt key is unknown unless a test passes one.
        // Tests that leave it out therefore show that the scan code alone identifies the key.
        QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, 0, QString(), autoRepeat);
        // sendEvent delivers the event before it returns, so checks can follow at once without
        // running the event loop. It also leaves ownership here, which lets the event live on the
        // stack.
        QApplication::sendEvent(view.get(), &event);
    }
    void press(quint32 scanCode, Qt::Key qtKey = Qt::Key_unknown) { key(QEvent::KeyPress, scanCode, qtKey); }
    void release(quint32 scanCode, Qt::Key qtKey = Qt::Key_unknown) { key(QEvent::KeyRelease, scanCode, qtKey); }

    // One entry for each callback, in call order: "recording" or "idle" when the state changes,
    // "chord" when a chord is delivered. The chord's value goes to the list below.
    std::vector<std::string> events;
    std::vector<KeyChord> chords;
    // Declared last and so destroyed first, while the lists its callbacks write to still exist.
    std::unique_ptr<ShortcutRecorderView> view;
};

using ShortcutRecorderView = ShortcutRecorderViewFixture;

// Follows a whole recording: prompt, preview after each press, no report on the first release,
// then the result on the last one.
TEST_F(ShortcutRecorderView, RecordsRightSuperAndRightAltByScanCode)
{
    EXPECT_EQ(view->button()->text(), QStringLiteral("Right Super + Right Alt"));
    view->button()->click();
    EXPECT_TRUE(view->isRecording());
    EXPECT_EQ(view->button()->text(), QStringLiteral("Press Shortcut"));
    EXPECT_TRUE(view->caption()->isVisible());
    EXPECT_EQ(view->caption()->text(), QStringLiteral("Press the full chord, then release. Press Escape to cancel."));

    press(superR, Qt::Key_Super_R);
    EXPECT_EQ(view->button()->text(), QStringLiteral("Right Super"));
    press(altR, Qt::Key_AltGr);
    EXPECT_EQ(view->button()->text(), QStringLiteral("Right Super + Right Alt"));
    release(altR, Qt::Key_AltGr);
    // Right Super is still down here, so the chord is not finished and only the start has been
    // reported.
    EXPECT_THAT(events, ElementsAre("recording"));
    release(superR, Qt::Key_Super_R);

    // The order matters: the view reports that it is idle before it hands over the chord, so a
    // chord handler finds the recording already ended.
    EXPECT_THAT(events, ElementsAre("recording", "idle", "chord"));
    ASSERT_EQ(chords.size(), 1u);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces. A chord of one key has no such comma and needs none.
    EXPECT_EQ(chords[0], (KeyChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt }));
    EXPECT_EQ(chords[0].displayString(), QStringLiteral("Right Super + Right Alt"));
    EXPECT_FALSE(view->isRecording());
    EXPECT_FALSE(view->caption()->isVisible());
}

// Releasing a key does not take it out of the chord. Space goes up while Right Super is still
// held, yet the result contains both.
TEST_F(ShortcutRecorderView, LivePreviewAndSpaceReleasedFirst)
{
    view->button()->click();
    press(superR);
    press(space);
    EXPECT_EQ(view->button()->text(), QStringLiteral("Right Super + Space"));
    release(space);
    EXPECT_THAT(chords, IsEmpty());
    release(superR);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0], (KeyChord { PhysicalKey::rightSuper, PhysicalKey::space }));
}

// Escape cancels only as the first key. With Right Super already captured it is recorded like any
// other key, and the chord becomes Right Super + Escape.
TEST_F(ShortcutRecorderView, EscapeFirstCancelsButLaterIsAKey)
{
    view->button()->click();
    press(escape, Qt::Key_Escape);
    EXPECT_FALSE(view->isRecording());
    EXPECT_THAT(events, ElementsAre("recording", "idle"));
    EXPECT_THAT(chords, IsEmpty());

    // Only events is cleared. The first half left chords empty, so the size of 1 checked below
    // counts the second recording alone.
    events.clear();
    view->button()->click();
    press(superR);
    press(escape, Qt::Key_Escape);
    release(escape, Qt::Key_Escape);
    release(superR);
    EXPECT_THAT(events, ElementsAre("recording", "idle", "chord"));
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0], (KeyChord { PhysicalKey::rightSuper, PhysicalKey::escape }));
}

// A chord needs no modifier: pressing and releasing a single letter completes it.
TEST_F(ShortcutRecorderView, OnePlainKeyIsAChord)
{
    view->button()->click();
    press(letterA, Qt::Key_A);
    release(letterA, Qt::Key_A);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0], KeyChord { PhysicalKey::a });
}

TEST_F(ShortcutRecorderView, AutoRepeatDoesNotEndTheChord)
{
    view->button()->click();
    press(superR);
    press(space);
    // X11 reports a held key's repeats as a release and a press, both marked as auto-repeat.
    key(QEvent::KeyRelease, space, Qt::Key_Space, true);
    key(QEvent::KeyPress, space, Qt::Key_Space, true);
    // A marked release of the first key is ignored as well. After these three repeats both keys
    // still count as held, and only the two plain releases below finish the chord.
    key(QEvent::KeyRelease, superR, Qt::Key_Super_R, true);
    EXPECT_TRUE(view->isRecording());
    release(space);
    release(superR);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0], (KeyChord { PhysicalKey::rightSuper, PhysicalKey::space }));
}

// Leaves a recording in two ways with Right Super still held. Each reports "idle" once and drops
// what was captured so far.
TEST_F(ShortcutRecorderView, ButtonAndHidingCancelWithoutAChord)
{
    view->button()->click();
    press(superR);
    view->button()->click();
    EXPECT_FALSE(view->isRecording());
    EXPECT_THAT(events, ElementsAre("recording", "idle"));
    // The button goes back to the chord it had before, not to the partial "Right Super".
    EXPECT_EQ(view->button()->text(), QStringLiteral("Right Super + Right Alt"));

    events.clear();
    view->button()->click();
    press(superR);
    view->hide();
    EXPECT_THAT(events, ElementsAre("recording", "idle"));
    // The list is never cleared in this test, so this covers the cancel by button as well as the
    // one by hiding.
    EXPECT_THAT(chords, IsEmpty());

    // Idle: leaving calls nothing, and keys are no longer taken.
    events.clear();
    view->show();
    view->hide();
    // This key went down during the cancelled recording and comes up only now. A late release like
    // this must not start or finish anything.
    release(superR);
    EXPECT_THAT(events, IsEmpty());
}

// Real key presses through the X server, into the active window.
TEST_F(ShortcutRecorderView, RecordsRealKeysAndKeepsThemFromShortcuts)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    int fired = 0;
    QShortcut shortcut(QKeySequence(Qt::Key_A), view.get());
    // With the application-wide context the shortcut fires whichever of the application's windows
    // is active, so it competes with the recorder for the plain A key.
    shortcut.setContext(Qt::ApplicationShortcut);
    QObject::connect(&shortcut, &QShortcut::activated, [&fired] { ++fired; });
    view->activateWindow();
    // The X server sends keys to the focused window, so nothing may be pressed before this one is
    // active.
    ASSERT_TRUE(spinUntil([&] { return view->isActiveWindow(); }));

    view->button()->click();
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::letterA);
    // Real keys arrive through the event loop some time after the call. Waiting until both are
    // captured keeps the preview check from running too early.
    ASSERT_TRUE(spinUntil([&] { return view->captureState().capturedKeys.size() == 2; }));
    EXPECT_EQ(view->button()->text(), QStringLiteral("Right Super + A"));
    keys.release(XTestKeyboard::letterA);
    keys.release(XTestKeyboard::superR);
    ASSERT_TRUE(spinUntil([&] { return !chords.empty(); }));
    EXPECT_EQ(chords[0], (KeyChord { PhysicalKey::rightSuper, PhysicalKey::a }));
    EXPECT_EQ(chords[0].displayString(), QStringLiteral("Right Super + A"));
    // The A press was taken for the chord and did not reach the shortcut, although that was
    // enabled the whole time.
    EXPECT_EQ(fired, 0);

    // Once idle, keys reach the application again.
    keys.press(XTestKeyboard::letterA);
    keys.release(XTestKeyboard::letterA);
    EXPECT_TRUE(spinUntil([&] { return fired == 1; }));
}

TEST_F(ShortcutRecorderView, ModifierHeldBeforeRecordingIsNotPartOfTheChord)
{
    // Qt reports modifiers as key presses, so a modifier released without having been seen going
    // down counts for nothing.
    view->button()->click();
    release(superR, Qt::Key_Super_R);
    EXPECT_TRUE(view->isRecording());
    // The stray release left nothing captured, so the button still shows the prompt, and the
    // recording goes on to take the next chord.
    EXPECT_EQ(view->button()->text(), QStringLiteral("Press Shortcut"));
    press(altR);
    release(altR);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0], KeyChord { PhysicalKey::rightAlt });
}

// The idle button's words (no fill of their own) read on what is behind them: the Settings page's
// background in each skin, and the desktop's own light and dark palettes.
TEST_F(ShortcutRecorderView, TheIdleTextReadsOnEverySkinsBackgroundAndADarkPalette)
{
    struct Case {
        const char* name;
        bool darkPalette;
        const char* skin; // the page's background is this skin's window colour
    };
    // The "current" skin comes twice, once without and once with the dark palette. The other two
    // skins are checked without it only.
    const Case cases[] = {
        { "desktop", false, "current" },
        { "space", false, "space" },
        { "windows95", false, "windows95" },
        { "dark-palette", true, "current" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the page and so destroyed after it. As it lives inside the loop, the
        // dark palette holds for one case and does not reach the next.
        std::optional<darkpalette::Scoped> dark;
        if (c.darkPalette) {
            dark.emplace();
        }
        QWidget page;
        // A copy of the application's palette, taken after the dark one may have been set. Only
        // its Window colour is replaced, on the page, and the recorder inherits the result as the
        // page's child.
        QPalette palette = QApplication::palette();
        palette.setColor(
            QPalette::Window, ThemeColors::color(AppTheme::resolve(QString::fromLatin1(c.skin)).windowBackground()));
        page.setPalette(palette);
        page.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&page);
        // The leading :: names the real view class, as the plain name stands for the fixture here.
        // The layout makes the page the recorder's parent, so the page deletes it.
        auto* recorder = new ::ShortcutRecorderView(
            QStringLiteral("Hold to Record"), KeyChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt }, [](bool) {},
            [](const KeyChord&) {});
        layout->addWidget(recorder);
        page.show();
        ASSERT_TRUE(spinUntil([&] { return recorder->button()->isVisible(); }));
        drainEvents();
        ASSERT_FALSE(recorder->isRecording());
        const QImage shot = page.grab().toImage();
        EXPECT_TRUE(saveScreenshot(
            QPixmap::fromImage(shot), QStringLiteral("ShortcutRecorderView-idle-") + QLatin1String(c.name)));
        // The grabbed image is in device pixels, while widget geometry is in logical ones. On a
        // screen with ratio 2 a page 300 wide gives an image 600 wide, so the scale is 2 and the
        // rectangle below doubles.
        const double scale = shot.width() / double(page.width());
        QPushButton* button = recorder->button();
        // inside the border: the words on the page's colour
        const QRect inside = QRect(button->mapTo(&page, QPoint(0, 0)), button->size()).adjusted(3, 3, -3, -3);
        const QRect area(inside.topLeft() * scale, inside.size() * scale);
        // 4.5 is the contrast that WCAG level AA asks of normal-size text.
        EXPECT_GE(picturecontrast::strongestOnCommonest(shot, area), 4.5)
            << "drawn in " << ::ShortcutRecorderView::idleColor(palette.color(QPalette::Window)).name().toStdString();
    }
}

} // namespace
