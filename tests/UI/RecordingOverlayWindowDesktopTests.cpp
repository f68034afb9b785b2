// The overlay's pill window on the X server: shown without taking the focus, placed by the
// controller, click-through where the message is not interactive, themed, and pictured; every
// text of every message read on the screen's picture in each theme, on a light and a dark desktop.
#include "UI/RecordingOverlayWindow.h"

#include "App/RecordingOverlayController.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/X11CompositingManager.h"
#include "Support/UserDefaults.h"
#include "UI/OverlayPillView.h"
#include "UI/ThemeColors.h"

#include "DarkPalette.h"
#include "PictureContrast.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeOverlayDismissScheduler.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <vector>

#include <gtest/gtest.h>

// after the Qt and gtest headers; its macros are undefined behind it
#include "support/XTestPointer.h"

using namespace std::chrono_literals;

namespace {

// A window that counts the presses it receives.
class ClickCounter : public QWidget {
public:
    // Never set back to zero, so the click-through test compares running totals: 1 after the first
    // click, still 1 after the notice, 2 at the end.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Asks the X server which window has the input focus, since Qt's idea of the active window is
// updated by events and can lag behind it. It needs the X11 platform plugin, because
// nativeInterface gives null on any other. XGetInputFocus demands the `revert` out-parameter,
// whose value is not used here.
Window focusedXWindow()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x11->display(), &focus, &revert);
    return focus;
}

// Gives each test its own preference store and a controller over the real window factory. Member
// order matters: `savedDefaults` is read before the constructor body replaces the standard store,
// and `scheduler` must exist before the controller that receives it.
struct OverlayFixture : testing::Test {
    std::shared_ptr<UserDefaults> savedDefaults = UserDefaults::standard();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::shared_ptr<FakeOverlayDismissScheduler> scheduler = std::make_shared<FakeOverlayDismissScheduler>();
    // Built in the member initialisers, which is while the previous preference store is still the
    // standard one.
    RecordingOverlayController controller { std::make_shared<RecordingOverlayWindowFactory>(), scheduler };

    OverlayFixture() { UserDefaults::setStandard(defaults); }
    ~OverlayFixture() override
    {
        // The panel goes first, while the test's store is still the standard one. A visible pill
        // follows the stored theme, so it should not be there when the store is exchanged.
        controller.dismiss();
        UserDefaults::setStandard(savedDefaults);
    }

    ::RecordingOverlayWindow* window() const
    {
        // The controller hands out a const pointer to a more general type. The cast gives null
        // when no panel is shown, so tests assert the result before relying on it, and constness
        // is dropped so that they can raise the window and click in it.
        return const_cast<::RecordingOverlayWindow*>(dynamic_cast<const ::RecordingOverlayWindow*>(controller.panel()));
    }
    // Dereferences both lookups, so a panel must be shown and hold a label of that object name.
    QString text(const char* name) const { return window()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
};

// The suite is named after the type; inside the tests the type itself is ::RecordingOverlayWindow.
using RecordingOverlayWindow = OverlayFixture;

TEST_F(RecordingOverlayWindow, ThePillShowsWhileTheFocusedFieldKeepsTheFocus)
{
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("Dictation target"));
    auto* field = new QLineEdit(&editor);
    (new QVBoxLayout(&editor))->addWidget(field);
    editor.resize(400, 120);
    editor.show();
    editor.activateWindow();
    field->setFocus();
    // Qt's view of the focus and the server's settle at different moments, so each gets its own
    // wait. Without them the later checks could compare against a focus the editor never had.
    ASSERT_TRUE(spinUntil([&] { return editor.isActiveWindow() && field->hasFocus(); }));
    const Window fieldWindow = editor.winId();
    ASSERT_TRUE(spinUntil([&] { return focusedXWindow() == fieldWindow; }));

    controller.show(OverlayMessage::recording());
    ::RecordingOverlayWindow* pill = window();
    ASSERT_TRUE(pill);
    // The native window exists only once the widget has been created on the platform, hence the
    // null check. Waiting for exposure matters, because a pill not yet on screen could not have
    // taken the focus.
    ASSERT_TRUE(spinUntil([&] { return pill->windowHandle() && pill->windowHandle()->isExposed(); }));
    EXPECT_TRUE(pill->isVisible());
    EXPECT_TRUE(pill->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(pill->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(pill->windowFlags() & Qt::FramelessWindowHint);

    // replacing the message and typing go on in the field, which never lost the focus
    controller.show(OverlayMessage::transcribing());
    // A focus change that must not happen cannot be waited for, so a fixed time is given in which
    // a stolen focus would show.
    runEventsFor(300ms);
    EXPECT_FALSE(pill->isActiveWindow());
    EXPECT_TRUE(editor.isActiveWindow());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(focusedXWindow(), fieldWindow);
    // QTest sends these keys straight to `field`. Where real keys would go is covered by the
    // comparison of the X focus just before.
    QTest::keyClicks(field, QStringLiteral("still here"));
    EXPECT_EQ(field->text(), QStringLiteral("still here"));
}

TEST_F(RecordingOverlayWindow, TheControllerPlacesAndResizesThePill)
{
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    controller.show(OverlayMessage::clipboardFallback(QStringLiteral("Editor")));
    ::RecordingOverlayWindow* pill = window();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->size(), QSize(520, 112));
    // Both centres are rounded down alike. With an available width of 1920 the screen's centre is
    // 959, and a 520 wide panel at x = 700 ends at 1219, which gives 959 too.
    EXPECT_EQ(pill->geometry().center().x(), visible.center().x());
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the true edge. With an
    // available area of 1080 rows from 0 the pill's edge is at 1080 - 40 = 1040, and a 112 high
    // panel starts at 928.
    EXPECT_EQ(pill->geometry().bottom() + 1, visible.bottom() + 1 - 40);
    EXPECT_FALSE(pill->ignoresMouseEvents());
    // The widget's answer and the native window's flag are checked separately, since it is the
    // flag on the native window that decides where a real click lands.
    EXPECT_FALSE(pill->windowHandle()->flags() & Qt::WindowTransparentForInput);
    EXPECT_EQ(text("primaryText"), QStringLiteral("Copied to clipboard"));
    EXPECT_EQ(text("secondaryText"), QStringLiteral("Ctrl+V to paste"));
    auto* allow = pill->findChild<QPushButton*>(QStringLiteral("alwaysAllowButton"));
    ASSERT_TRUE(allow);
    EXPECT_TRUE(allow->isVisible());
    EXPECT_EQ(allow->text(), QStringLiteral("Always allow in Editor"));
    EXPECT_EQ(pill->pill()->width(), 520); // the button's row spans the panel

    // the recording pill in the same window: smaller, re-centred, clicks pass through
    controller.show(OverlayMessage::recording());
    EXPECT_EQ(window(), pill);
    EXPECT_EQ(pill->size(), QSize(300, 60));
    EXPECT_EQ(pill->geometry().center().x(), visible.center().x());
    EXPECT_EQ(pill->geometry().bottom() + 1, visible.bottom() + 1 - 40);
    EXPECT_TRUE(pill->ignoresMouseEvents());
    EXPECT_TRUE(pill->windowHandle()->flags() & Qt::WindowTransparentForInput);
    // The pointer found under the first message is used again here, so a change of message must
    // hide the button and not delete it.
    EXPECT_FALSE(allow->isVisible());
    EXPECT_LT(pill->pill()->width(), 300); // as wide as its content
    EXPECT_FALSE(pill->mask().contains(QPoint(0, 0))); // the corners are not part of the window

    controller.dismiss();
    // With the panel gone, `pill` and `allow` must not be used any more.
    EXPECT_EQ(controller.panel(), nullptr);
}

// These clicks are sent to the widgets directly and so bypass the X server. They test which
// message reacts to a click, while the input transparency of the window is tested with the real
// pointer in the next test.
TEST_F(RecordingOverlayWindow, OnlyTheInteractiveNoticesReactToClicks)
{
    int taps = 0;
    int allows = 0;
    // The callbacks refer to locals of the test, while the controller lives on until the fixture
    // is destroyed, so they may run only during the test body.
    controller.onNoSoundSettingsTapped = [&] { ++taps; };
    controller.onAlwaysAllowPaste = [&] { ++allows; };

    controller.show(OverlayMessage::noSoundDetected());
    QTest::mouseClick(window()->pill(), Qt::LeftButton, {}, window()->pill()->rect().center());
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(window()->isVisible()); // the tap does not hide the notice

    // the clipboard notice reacts to its button only
    controller.show(OverlayMessage::clipboardFallback(QStringLiteral("Terminal")));
    // A point near the left end of the pill, away from the button. The count of taps has to stay
    // at 1, which shows that the handler of the no-sound notice is not called for another message.
    QTest::mouseClick(window()->pill(), Qt::LeftButton, {}, QPoint(30, window()->pill()->height() / 2));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(allows, 0);
    window()->findChild<QPushButton*>(QStringLiteral("alwaysAllowButton"))->click();
    EXPECT_EQ(allows, 1);

    // without an application name there is no button, and the window still takes clicks
    controller.show(OverlayMessage::clipboardFallback(std::nullopt));
    // The button is still found and merely hidden, which is why the lookup can be dereferenced
    // without a check.
    EXPECT_FALSE(window()->findChild<QPushButton*>(QStringLiteral("alwaysAllowButton"))->isVisible());
    EXPECT_FALSE(window()->ignoresMouseEvents());
}

TEST_F(RecordingOverlayWindow, ClicksPassThroughUnlessTheNoticeIsInteractive)
{
    // a window under the place of the pill
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    ClickCounter below;
    below.setWindowTitle(QStringLiteral("Below the pill"));
    // Made large enough to lie under every size of the pill used here. On a 1920 x 1080 area it
    // covers x 659 to 1258 and y 879 to 1068, and the 300 x 60 recording panel covers x 810 to
    // 1109 and y 980 to 1039.
    below.setGeometry(QRect(visible.center().x() - 300, visible.bottom() - 200, 600, 190));
    below.show();
    ASSERT_TRUE(spinUntil([&] { return below.windowHandle()->isExposed(); }));
    drainEvents();

    controller.show(OverlayMessage::recording());
    ::RecordingOverlayWindow* pill = window();
    ASSERT_TRUE(spinUntil([&] { return pill->windowHandle()->isExposed(); }));
    // A window manager may place a window elsewhere than asked. Without this check a click that
    // misses the lower window would look like one the pill had swallowed.
    ASSERT_TRUE(below.geometry().contains(pill->geometry().center()));
    // geometry() is relative to the parent, so the point is mapped through the panel and not
    // through the pill view. The click goes through the X server, which picks the receiving
    // window.
    clickAt(pill->mapToGlobal(pill->pill()->geometry().center()));
    EXPECT_TRUE(spinUntil([&] { return below.presses == 1; })) << "the recording pill should let the click through";

    // the no-sound notice takes the click itself
    int taps = 0;
    controller.onNoSoundSettingsTapped = [&] { ++taps; };
    controller.show(OverlayMessage::noSoundDetected());
    // The input transparency changes on a window that is already shown, so the change has to be
    // processed before the real click arrives.
    drainEvents();
    clickAt(pill->mapToGlobal(pill->pill()->geometry().center()));
    EXPECT_TRUE(spinUntil([&] { return taps == 1; }));
    // Still the one press from the recording pill: the notice took this click and did not also
    // pass it down.
    EXPECT_EQ(below.presses, 1);

    // and the recording pill lets clicks through again in the same window
    controller.show(OverlayMessage::recording());
    drainEvents();
    clickAt(pill->mapToGlobal(pill->pill()->geometry().center()));
    EXPECT_TRUE(spinUntil([&] { return below.presses == 2; }));
    EXPECT_EQ(taps, 1);
}

TEST_F(RecordingOverlayWindow, ThePillIsDrawnInTheChosenTheme)
{
    controller.show(OverlayMessage::transcribing());
    OverlayPillView* pill = window()->pill();
    // Nothing is stored under the theme's key in the fresh store, so this is the fallback theme.
    EXPECT_EQ(pill->theme().id, AppThemeID::current);
    EXPECT_EQ(pill->textColor(), QColor(Qt::white));
    EXPECT_EQ(pill->dotColor(), ThemeColors::systemBlue());
    EXPECT_EQ(pill->borderColor().alpha(), 0);
    // The tolerance leaves room for an alpha rounded to whole steps: 217 of 255 is about 0.851.
    EXPECT_NEAR(pill->pillFill().alphaF(), 0.85, 0.01);

    // a change of the preference redraws the visible pill
    defaults->set(QStringLiteral("appTheme"), QStringLiteral("windows95"));
    // Waited for and not read at once, so a redraw that arrives through the event loop counts as
    // well.
    ASSERT_TRUE(spinUntil([&] { return pill->theme().id == AppThemeID::windows95; }));
    EXPECT_EQ(pill->textColor(), QColor(Qt::black));
    EXPECT_EQ(pill->dotColor(), ThemeColors::color(ThemeColor::srgb(0, 0, 0.5)));
    EXPECT_NEAR(pill->borderColor().alphaF(), 0.7, 0.01);
    // The label draws with its own palette, so the theme's text colour has to reach it too and not
    // only the pill view.
    EXPECT_EQ(window()->findChild<QLabel*>(QStringLiteral("primaryText"))->palette().color(QPalette::WindowText),
        QColor(Qt::black));

    // an unknown theme draws in the default colours; the recording dot is red in every theme
    defaults->set(QStringLiteral("appTheme"), QStringLiteral("Windows 95"));
    controller.show(OverlayMessage::recording());
    ASSERT_TRUE(spinUntil([&] { return pill->theme().id == AppThemeID::current; }));
    EXPECT_EQ(pill->dotColor(), ThemeColors::systemRed());
    controller.show(OverlayMessage::noSoundDetected());
    EXPECT_EQ(pill->dotColor(), ThemeColors::systemOrange());
}

// The screen's picture where `window` is.
QImage onScreen(const QWidget* window)
{
    // The picture is taken from the screen and not from the widget, so it includes whatever lies
    // on top. Callers raise the window and let it paint first. On a scaled screen the picture has
    // more pixels than the widget's size says.
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage();
}

// Every message the overlay shows, each with a name for its pictures.
std::vector<std::pair<const char*, OverlayMessage>> everyMessage()
{
    // The names become parts of file names, as in "overlay-space-no-sound", so they must be unique
    // and usable there. A message added to this list is taken up by both the picture test and the
    // contrast tests.
    return {
        { "recording", OverlayMessage::recording() },
        { "model-loading", OverlayMessage::modelLoading() },
        { "transcribing", OverlayMessage::transcribing() },
        { "cleaning-up", OverlayMessage::cleaningUp() },
        { "no-sound", OverlayMessage::noSoundDetected() },
        { "audio-lost", OverlayMessage::audioInputLost() },
        { "speech-model-failed", OverlayMessage::speechModelFailed(QStringLiteral("The model file is damaged.")) },
        { "unavailable", OverlayMessage::dictationUnavailable(QStringLiteral("No microphone was found.")) },
        { "clipboard", OverlayMessage::clipboardFallback(std::nullopt) },
        { "clipboard-always-allow", OverlayMessage::clipboardFallback(QStringLiteral("Text Editor")) },
        { "learned-correction",
            OverlayMessage::learnedCorrection({ QStringLiteral("vornt safel"), QStringLiteral("VorntSaffel") }) },
    };
}

TEST_F(RecordingOverlayWindow, PicturesOfEveryMessageInEveryTheme)
{
    const auto messages = everyMessage();
    for (const char* theme : { "current", "windows95", "space" }) {
        defaults->set(QStringLiteral("appTheme"), QString::fromLatin1(theme));
        for (const auto& [name, message] : messages) {
            controller.show(message);
            ::RecordingOverlayWindow* pill = window();
            ASSERT_TRUE(spinUntil([&] { return pill->windowHandle()->isExposed(); }));
            // The window is kept from one message to the next, so the pill may still wear the
            // previous theme. The expected id comes from the same resolve function that turns the
            // stored text into a theme.
            ASSERT_TRUE(spinUntil(
                [&] { return pill->pill()->theme().id == AppTheme::resolve(QString::fromLatin1(theme)).id; }));
            // grab() renders the widget by itself and keeps its alpha, which a picture of the
            // screen would not.
            const QImage picture = pill->grab().toImage();
            // the pill is drawn in its fill (a point inside the capsule, above the indicator), the
            // corners of the panel are transparent
            const QRect capsule = pill->pill()->geometry();
            // The ends of a capsule are rounded with half its height, so the straight upper edge
            // begins at left + height / 2. For a height of 60 the point is 30 across and 3 down.
            EXPECT_EQ(picture.pixelColor(capsule.left() + capsule.height() / 2, capsule.top() + 3).alpha(),
                pill->pill()->pillFill().alpha())
                << name << " " << theme;
            EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0) << name << " " << theme;
            EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(picture),
                QStringLiteral("overlay-%1-%2").arg(QLatin1String(theme), QLatin1String(name))));
        }
    }
}

// Every text of every message in every theme, as the screen shows it over a light and a dark
// desktop: the texts whose WCAG contrast on the picture is under AA (4.5:1).
QStringList lowContrastOnScreen(const QColor& desktop, RecordingOverlayController& controller,
    const std::shared_ptr<UserDefaults>& defaults, const QString& pictures)
{
    // as on a desktop without a compositor (the headless session's): the pill painted onto its ground
    const DesktopPlatform::Services saved = DesktopPlatform::services();
    // A copy with only the compositor exchanged, so the other services stay as they were. The
    // saved set is installed again at the end of this function.
    DesktopPlatform::Services services = saved;
    services.compositor = std::make_shared<X11CompositingManager>();
    DesktopPlatform::install(services);
    QWidget below;
    QPalette shade = below.palette();
    // One plain colour over the whole available area, so the ground around the pill is known
    // wherever the controller places it.
    shade.setColor(QPalette::Window, desktop);
    below.setPalette(shade);
    below.setAutoFillBackground(true);
    below.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    below.show();
    // Expectations are used throughout this function, because gtest's ASSERT macros return without
    // a value and the function returns a list. A failure is recorded and the services are still
    // put back.
    EXPECT_TRUE(spinUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }));
    const auto messages = everyMessage();
    QStringList low;
    for (const char* theme : { "current", "windows95", "space" }) {
        defaults->set(QStringLiteral("appTheme"), QString::fromLatin1(theme));
        for (const auto& [name, message] : messages) {
            controller.show(message);
            ::RecordingOverlayWindow* overlay = const_cast<::RecordingOverlayWindow*>(
                dynamic_cast<const ::RecordingOverlayWindow*>(controller.panel()));
            EXPECT_TRUE(spinUntil([&] { return overlay->windowHandle()->isExposed(); }));
            EXPECT_TRUE(spinUntil(
                [&] { return overlay->pill()->theme().id == AppTheme::resolve(QString::fromLatin1(theme)).id; }));
            // The window below covers the whole available area, and the picture shows only what is
            // on top.
            overlay->raise();
            // Exposure says that the window is on screen, not that the new message has been
            // painted, so some time is given for that.
            xtestpointer::pumpEvents(200);
            const QImage screen = onScreen(overlay);
            EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(screen),
                pictures + QStringLiteral("-%1-%2").arg(QLatin1String(theme), QLatin1String(name))));
            // Turns widget coordinates into picture pixels. If a 300 wide panel gives a 600 wide
            // picture the scale is 2, and a label at (40, 20) of 100 x 20 is looked for at (80,
            // 40) with 200 x 40.
            const double scale = screen.width() / double(overlay->width());
            // Goes through the descendants at every depth. Only labels and push buttons yield a
            // text; any other widget keeps it empty and is skipped below, so a new kind of text
            // widget needs a branch here to be measured.
            for (QWidget* widget : overlay->findChildren<QWidget*>()) {
                QString text;
                if (auto* label = qobject_cast<QLabel*>(widget)) {
                    text = label->text();
                } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                    text = button->text();
                }
                if (!widget->isVisible() || text.trimmed().isEmpty()) {
                    continue;
                }
                const QRect area(widget->mapTo(overlay, QPoint(0, 0)) * scale, widget->size() * scale);
                // A text reaching beyond the window has no pixels there to measure. It is listed
                // as a failure of its own and not passed over.
                if (!screen.rect().contains(area)) {
                    low << QString::fromLatin1(name) + QStringLiteral(": ") + widget->objectName() + " outside";
                    continue;
                }
                const double measured = picturecontrast::strongestOnCommonest(screen, area);
                if (measured < 4.5) {
                    low << QLatin1String(theme) + u' ' + QLatin1String(name) + QStringLiteral(": ")
                            + widget->objectName() + QStringLiteral(" \"") + text + QStringLiteral("\" ")
                            + QString::number(measured, 'f', 2);
                }
            }
        }
    }
    // The overlay was shown under the exchanged services, so it goes before the saved ones return.
    controller.dismiss();
    DesktopPlatform::install(saved);
    return low;
}

TEST_F(RecordingOverlayWindow, EveryTextOfEveryMessageKeepsItsContrastOnALightDesktop)
{
    // One call takes 33 pictures, 11 messages in each of 3 themes, and gathers every text that
    // falls short, so a single run names them all.
    const QStringList low
        = lowContrastOnScreen(QColor(250, 250, 250), controller, defaults, QStringLiteral("overlay-contrast-light"));
    EXPECT_TRUE(low.isEmpty()) << low.join(u'\n').toStdString();
}

TEST_F(RecordingOverlayWindow, EveryTextOfEveryMessageKeepsItsContrastOnADarkDesktopPalette)
{
    // Declared first, so that the dark palette is in force before the windows of this test are
    // made.
    const darkpalette::Scoped dark;
    const QStringList low
        = lowContrastOnScreen(QColor(0x24, 0x24, 0x24), controller, defaults, QStringLiteral("overlay-contrast-dark"));
    EXPECT_TRUE(low.isEmpty()) << low.join(u'\n').toStdString();
}

TEST_F(RecordingOverlayWindow, WithoutACompositorThePillIsDrawnOnScreenAsPaintedAndNothingAroundItIsBlack)
{
    auto compositor = std::make_shared<X11CompositingManager>();
    // Checked before anything is exchanged: under a running compositor the pill could stay
    // translucent and the comparison below would mean nothing.
    ASSERT_FALSE(compositor->isRunning()) << "the headless session runs no compositor";
    const DesktopPlatform::Services saved = DesktopPlatform::services();
    DesktopPlatform::Services services = saved;
    services.compositor = compositor;
    DesktopPlatform::install(services);

    ClickCounter below;
    QPalette shade = below.palette();
    shade.setColor(QPalette::Window, QColor(250, 250, 250));
    below.setPalette(shade);
    below.setAutoFillBackground(true);
    below.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    below.show();
    ASSERT_TRUE(spinUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }, 10s));

    for (const char* theme : { "current", "windows95" }) {
        SCOPED_TRACE(theme);
        defaults->set(QStringLiteral("appTheme"), QString::fromLatin1(theme));
        // Each pass ends with a dismissal, so the panel is fetched anew and not kept across
        // themes.
        controller.show(OverlayMessage::transcribing());
        ::RecordingOverlayWindow* overlay = window();
        ASSERT_TRUE(spinUntil([&] { return overlay->windowHandle()->isExposed(); }, 10s));
        overlay->raise();
        xtestpointer::pumpEvents(300);
        const QImage screen = onScreen(overlay);
        // The same window twice: `screen` is what the X server shows, `painted` is what the widget
        // draws. The checks compare the two at the same point.
        const QImage painted = overlay->grab().toImage();
        saveScreenshot(
            QPixmap::fromImage(screen), QStringLiteral("overlay-no-compositor-%1").arg(QLatin1String(theme)));
        const QRect capsule = overlay->pill()->geometry();
        // the pill's fill, left of its texts: opaque as painted, and so on screen
        const QPoint inside(capsule.left() + capsule.height() / 2, capsule.top() + 3);
        // The default theme's fill has an alpha of about 0.85 elsewhere; here it must come out
        // opaque, as nothing would blend it with the desktop.
        EXPECT_EQ(painted.pixelColor(inside).alpha(), 255);
        const QColor seen = screen.pixelColor(inside);
        const QColor drawn = painted.pixelColor(inside);
        // The differences of the three channels are added up. Painted (40, 40, 40) against (46,
        // 46, 46) on screen gives 18 and passes, against (49, 49, 49) it gives 27 and fails.
        EXPECT_LE(std::abs(seen.red() - drawn.red()) + std::abs(seen.green() - drawn.green())
                + std::abs(seen.blue() - drawn.blue()),
            24)
            << "on screen " << seen.name().toStdString() << ", painted " << drawn.name().toStdString();
        // beside the capsule: the window below
        EXPECT_EQ(screen.pixelColor(0, 0), QColor(250, 250, 250));
        controller.dismiss();
    }
    DesktopPlatform::install(saved);
}

} // namespace
