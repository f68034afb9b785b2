// The settings window as the application object opens it: one window for the run, its sidebar
// clicked with the real pointer, closed through the window manager and asked for pages.
#include "Support/BackgroundWork.h"
#include "UI/SettingsWindow/SettingsWindowController.h"

#include "App/AppStateTestRig.h"
#include "Platform/PermissionChecker.h"
#include "Support/Notifications.h"
#include "UI/SettingsWindow/SettingsSidebarRow.h"
#include "UI/SettingsWindow/SettingsView.h"
#include "UI/WidgetAppWindows.h"

#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QWindow>

// Xlib's size hints and atoms, before the helpers that undefine its macros
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "support/WindowManagerClose.h"
#include "support/X11WindowProperty.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SettingsWindowRig : public appstatetest::AppStateRig {
protected:
    SettingsWindowRig()
    {
        PermissionChecker::current() = PermissionChecker::Client::testClient();
        QObject::connect(&Notifications::instance(), &Notifications::showSettingsSection, &noticeContext,
            [this](const QVariant& object) { notices << object; });
    }
    ~SettingsWindowRig() override
    {
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        PermissionChecker::current() = savedClient;
    }

    AppState& open()
    {
        auto deps = dependencies();
        deps.windows = desktop;
        return build(deps);
    }
    ::SettingsWindowController& controller() { return desktop->settingsWindowController(); }
    SettingsView& view() { return *controller().view(); }
    QWidget* window() { return controller().window(); }

    int settingsWindows() const
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            count += widget->windowTitle() == QStringLiteral("Vornt Saffel Settings") ? 1 : 0;
        }
        return count;
    }

    bool shownOnScreen()
    {
        return spinUntil([&] { return window() && window()->isVisible() && window()->windowHandle()->isExposed(); });
    }
    // Shown, framed by the window manager and moved where it stays: a click lands where it aims.
    bool framedOnScreen()
    {
        if (!shownOnScreen() || !spinUntil([&] { return window()->frameGeometry() != window()->geometry(); })) {
            return false;
        }
        drainEvents();
        xtestpointer::pumpEvents(200);
        return true;
    }

    void click(SettingsSection section)
    {
        SettingsSidebarRow* row = view().row(section);
        clickAt(row->mapToGlobal(row->rect().center()));
    }

    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    PermissionChecker::Client savedClient = PermissionChecker::current();
    QObject noticeContext;
    QVariantList notices;
};

// The suite is named after the type; inside the tests the type itself is ::SettingsWindowController.
using SettingsWindowController = SettingsWindowRig;

TEST_F(SettingsWindowController, TheTraysSettingsOpensOneResizableWindowAtGeneral)
{
    AppState& app = open();
    EXPECT_EQ(window(), nullptr);
    app.showSettings(); // the tray's "Settings..."
    ASSERT_TRUE(window());
    ASSERT_TRUE(shownOnScreen());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Vornt Saffel Settings"));
    const QRect available = window()->screen()->availableGeometry();
    EXPECT_EQ(
        window()->size(), ::SettingsWindowController::placement(available).size().expandedTo(window()->minimumSize()));
    EXPECT_GE(window()->minimumWidth(), 720);
    EXPECT_LT(window()->minimumWidth(), 960) << "narrower than its first size";
    EXPECT_EQ(window()->minimumHeight(), 480);
    EXPECT_GT(window()->maximumSize().width(), 4000);
    EXPECT_TRUE(available.contains(window()->frameGeometry())) << "inside the screen's available area";
    // what the window manager reads: a minimum below the maximum, so it may resize and maximise
    XSizeHints hints {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(xtestpointer::display(), window()->winId(), &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(QSize(hints.min_width, hints.min_height), window()->minimumSize());
    EXPECT_TRUE(!(hints.flags & PMaxSize) || hints.max_width > hints.min_width);
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::general);
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("General"));
    EXPECT_TRUE(view().headerSubtitle()->isVisible());
    EXPECT_EQ(view().headerSubtitle()->text(),
        QStringLiteral("Startup behavior, shortcuts, microphone input, dictation testing, and sound feedback."));
    EXPECT_TRUE(notices.isEmpty());
    // the main window is not what opens
    EXPECT_FALSE(desktop->hasMainWindow());
}

TEST_F(SettingsWindowController, AClickOnEachSidebarRowShowsThatPage)
{
    open().showSettings();
    ASSERT_TRUE(shownOnScreen());
    for (SettingsSection section : allCases<SettingsSection>()) {
        click(section);
        ASSERT_TRUE(spinUntil([&] { return view().headerTitle()->text() == SettingsSections::title(section); }))
            << rawValue(section).toStdString();
        EXPECT_EQ(view().state().selectedSection(), section);
        EXPECT_TRUE(view().row(section)->isSelectedRow());
        EXPECT_TRUE(view().page(section)->isVisible());
        const bool isHistory = section == SettingsSection::transcriptionLab;
        EXPECT_EQ(view().headerSubtitle()->isVisible(), !isHistory) << rawValue(section).toStdString();
        if (!isHistory) {
            EXPECT_EQ(view().headerSubtitle()->text(), SettingsSections::subtitle(section));
        }
        drainEvents();
        EXPECT_TRUE(saveScreenshot(window()->grab(), QStringLiteral("settings-window-") + rawValue(section)));
    }
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("Meeting Transcript"));
    EXPECT_TRUE(notices.isEmpty()) << "clicks post no notice";
}

TEST_F(SettingsWindowController, ClosingHidesItAndTheNextShowBringsBackTheSameWindowAtItsLastPage)
{
    AppState& app = open();
    app.showSettings();
    ASSERT_TRUE(shownOnScreen());
    QWidget* first = window();
    SettingsView* firstView = &view();
    click(SettingsSection::models);
    ASSERT_TRUE(spinUntil([&] { return view().state().selectedSection() == SettingsSection::models; }));

    requestWindowManagerClose(window());
    ASSERT_TRUE(spinUntil([&] { return !first->isVisible(); })) << "the window manager's close hides the window";
    ASSERT_TRUE(window()) << "and keeps it";

    app.showSettings();
    ASSERT_TRUE(shownOnScreen());
    EXPECT_EQ(window(), first);
    EXPECT_EQ(&view(), firstView);
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::models);
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("Models"));
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(SettingsWindowController, APageAskedForWhileItExistsSwitchesThroughTheNotice)
{
    AppState& app = open();
    app.showSettings();
    ASSERT_TRUE(shownOnScreen());
    QWidget* first = window();

    app.showSettings(QStringLiteral("models"));
    EXPECT_EQ(notices, QVariantList { QVariant(QStringLiteral("models")) });
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::models);
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("Models"));
    EXPECT_EQ(window(), first);
    EXPECT_EQ(settingsWindows(), 1);

    // a name that is no page asks for none: the window comes forward where it was
    app.showSettings(QStringLiteral("Models"));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::models);
}

TEST_F(SettingsWindowController, AFirstShowWithAPageOpensThereAndPostsNothing)
{
    AppState& app = open();
    app.showSettings(QStringLiteral("recognizedVoices"));
    ASSERT_TRUE(shownOnScreen());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::recognizedVoices);
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("Recognized Voices"));
    EXPECT_TRUE(view().row(SettingsSection::recognizedVoices)->isSelectedRow());
    EXPECT_FALSE(view().row(SettingsSection::general)->isSelectedRow());
}

TEST_F(SettingsWindowController, AFirstShowWithAnUnknownPageOpensAtGeneral)
{
    AppState& app = open();
    app.showSettings(QStringLiteral("history"));
    ASSERT_TRUE(shownOnScreen());
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::general);
}

// The first size and place on screens of several sizes: the content size where it fits, the
// available area less the frame where it does not (a 1366 by 768 laptop under a panel), never
// below the minimum, always inside the area.
TEST(SettingsWindowPlacement, FitsTheScreensAvailableArea)
{
    const struct {
        QRect available;
        QSize size;
    } cases[] = {
        { QRect(0, 0, 1920, 1080), QSize(960, 720) },
        { QRect(0, 0, 1366, 736), QSize(960, 688) }, // a 1366 by 768 screen with a 32 px panel
        { QRect(0, 32, 1366, 736), QSize(960, 688) }, // the panel on top
        { QRect(0, 0, 1024, 600), QSize(960, 552) },
        { QRect(1920, 0, 800, 540), QSize(784, 492) }, // a second screen, right of the first
    };
    for (const auto& c : cases) {
        const QRect place = ::SettingsWindowController::placement(c.available);
        EXPECT_EQ(place.size(), c.size) << c.available.width() << "x" << c.available.height();
        EXPECT_GE(place.left(), c.available.left());
        EXPECT_GE(place.top(), c.available.top());
        EXPECT_LE(place.right(), c.available.right());
        EXPECT_LE(place.bottom() + 48, c.available.bottom() + 1) << "the frame's title bar included";
    }
}

// A panel along the screen's bottom, as a desktop's task bar: a dock window whose strut the window
// manager takes out of the screen's available area (_NET_WORKAREA).
class BottomPanel {
public:
    explicit BottomPanel(int height)
    {
        Display* display = xtestpointer::display();
        const int width = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        window_ = XCreateSimpleWindow(
            display, DefaultRootWindow(display), 0, screenHeight - height, width, height, 0, 0, 0x303030);
        const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", 0);
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_WINDOW_TYPE", 0), XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&dock), 1);
        const long strut[12] = { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1 };
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", 0), XA_CARDINAL, 32,
            PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STRUT", 0), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(display, window_);
        XSync(display, 0);
    }
    ~BottomPanel()
    {
        XDestroyWindow(xtestpointer::display(), window_);
        XSync(xtestpointer::display(), 0);
    }

private:
    Window window_;
};

// On a screen whose panel leaves less height than the window's content size (a 768 px laptop
// screen with a task bar), the window opens smaller and whole inside the available area.
TEST_F(SettingsWindowController, OpensInsideTheAreaAPanelLeaves)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen->geometry().height();
    BottomPanel panel(screenHeight - 700); // 700 px left, less than 720 and a title bar
    ASSERT_TRUE(spinUntil([&] { return screen->availableGeometry().height() <= 700; }))
        << screen->availableGeometry().height();
    open().showSettings();
    ASSERT_TRUE(shownOnScreen());
    ASSERT_TRUE(spinUntil([&] { return window()->frameGeometry().height() > window()->height(); })) << "framed";
    drainEvents();
    const QRect available = screen->availableGeometry();
    EXPECT_TRUE(available.contains(window()->frameGeometry()))
        << window()->frameGeometry().y() << "+" << window()->frameGeometry().height() << " in " << available.height();
    EXPECT_LT(window()->height(), 720);
    EXPECT_GE(window()->height(), 480);
    EXPECT_TRUE(saveScreenshot(screen->grabWindow(0), QStringLiteral("settings-window-above-panel")));
}

// Escape and Ctrl+W, typed with real keys, close the window as its close button does; the next
// show brings the same window back.
TEST_F(SettingsWindowController, EscapeAndControlWCloseIt)
{
    AppState& app = open();
    XTestKeyboard keys;
    for (const auto& [keysym, modifier] :
        { std::pair { XK_Escape, 0UL }, std::pair { XK_w, (unsigned long)XK_Control_L } }) {
        app.showSettings();
        ASSERT_TRUE(framedOnScreen());
        // a click on the page's title gives the window the keyboard, as a user's would
        clickAt(view().headerTitle()->mapToGlobal(view().headerTitle()->rect().center()));
        // the window manager's active window, which the X server sends the keys to
        const auto activeOnX = [&] {
            return x11property::values(x11property::rootWindow(), "_NET_ACTIVE_WINDOW", XA_WINDOW).value(0)
                == window()->winId();
        };
        ASSERT_TRUE(spinUntil(activeOnX));
        xtestpointer::pumpEvents(100);
        keys.tapKeysym(keysym, modifier);
        EXPECT_TRUE(spinUntil([&] { return !window()->isVisible(); })) << keysym;
        EXPECT_TRUE(window()) << "kept for the next show";
    }
}

// The window manager's resize, dragged with the real pointer at the frame's corner, takes the
// window below its first size, down to its minimum; the page's content scrolls.
TEST_F(SettingsWindowController, TheWindowManagersResizeMakesItSmaller)
{
    open().showSettings();
    ASSERT_TRUE(framedOnScreen());
    const QSize first = window()->size();
    const QRect frame = window()->frameGeometry();
    dragFrom(frame.bottomRight() - QPoint(1, 1), frame.bottomRight() - QPoint(400, 400), 16);
    ASSERT_TRUE(spinUntil([&] { return window()->width() < first.width(); })) << window()->width();
    EXPECT_GE(window()->width(), window()->minimumWidth());
    EXPECT_GE(window()->height(), 480);
    EXPECT_LT(window()->height(), first.height());
    drainEvents();
    EXPECT_TRUE(saveScreenshot(window()->grab(), QStringLiteral("settings-window-smallest")));
    // at the minimum width no page is wider than the room it has: nothing is cut at the right
    window()->resize(window()->minimumSize());
    ASSERT_TRUE(spinUntil([&] { return window()->width() == window()->minimumWidth(); })) << window()->width();
    drainEvents();
    xtestpointer::pumpEvents(200);
    for (SettingsSection section : allCases<SettingsSection>()) {
        // the sidebar scrolls at this height: the page is chosen through the view's state
        view().state().setSelectedSection(section);
        drainEvents();
        QWidget* content = view().detail()->widget();
        EXPECT_LE(content->width(), view().detail()->viewport()->width())
            << rawValue(section).toStdString() << " needs " << content->minimumSizeHint().width();
    }
    EXPECT_TRUE(saveScreenshot(window()->grab(), QStringLiteral("settings-window-minimum")));
}

// A page opens at its top, also after the previous page was scrolled down.
TEST_F(SettingsWindowController, APageOpensAtItsTop)
{
    open().showSettings();
    ASSERT_TRUE(shownOnScreen());
    QScrollBar* bar = view().detail()->verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0; })) << "the General page is taller than the window";
    scrollAt(view().detail()->mapToGlobal(view().detail()->rect().center()), WheelDirection::down, 30);
    ASSERT_TRUE(spinUntil([&] { return bar->value() > 0; }));
    click(SettingsSection::models);
    ASSERT_TRUE(spinUntil([&] { return view().state().selectedSection() == SettingsSection::models; }));
    drainEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(saveScreenshot(window()->grab(), QStringLiteral("settings-window-page-top")));
}

} // namespace
