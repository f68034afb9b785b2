// The main window's menus as a desktop user meets them: File, Edit, View and Help, opened with
// their mnemonics (Alt and the underlined letter, real keys), carrying every entry of the tray
// menu, with the standard shortcuts and an About box.
#include "App/MenuBarMenu.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"

#include "MainWindowDesktopRig.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

MenuBarMenu::Inputs trayInputs()
{
    MenuBarMenu::Inputs inputs;
    inputs.version = QStringLiteral("0.1.0");
    inputs.saffelChatEnabled = true;
    inputs.meetingTranscriptEnabled = true;
    inputs.hasActiveMeeting = true;
    inputs.status = AppStatus::error;
    inputs.errorMessage = QStringLiteral("Microphone access required");
    return inputs;
}

// The entries' texts without their mnemonics and the shortcut shown after a tab.
QStringList plainTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            titles << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        }
    }
    return titles;
}

class MenusRig : public MainWindowDesktopRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(showWindow());
        window().setEntries(
            MenuBarMenu::entries(trayInputs()), [this](MenuBarMenu::Action action) { chosen << action; });
    }

    QList<MenuBarMenu::Action> chosen;
    XTestKeyboard keys;
};

using MeetingTranscriptWindowMenus = MenusRig;

TEST(MeetingTranscriptWindow, MnemonicsMarkADifferentLetterOfEachTitle)
{
    QString taken;
    EXPECT_EQ(
        MeetingTranscriptWindow::withMnemonic(QStringLiteral("Settings..."), taken), QStringLiteral("&Settings..."));
    EXPECT_EQ(
        MeetingTranscriptWindow::withMnemonic(QStringLiteral("Stop Meeting"), taken), QStringLiteral("S&top Meeting"));
    EXPECT_EQ(
        MeetingTranscriptWindow::withMnemonic(QStringLiteral("Tea & Cake"), taken), QStringLiteral("T&ea && Cake"));
    EXPECT_EQ(taken, QStringLiteral("ste"));
}

TEST_F(MeetingTranscriptWindowMenus, TheMenuBarHasFileEditViewAndHelpWithEveryTrayEntry)
{
    QStringList bar;
    for (const QAction* action : window().menuBar()->actions()) {
        bar << action->text();
    }
    EXPECT_EQ(bar, (QStringList { "&File", "&Edit", "&View", "&Help" }));
    EXPECT_EQ(plainTitles(window().fileMenu()), (QStringList { "New Note", "Stop Meeting", "Close Window", "Quit" }));
    EXPECT_EQ(plainTitles(window().editMenu()),
        (QStringList { "Undo", "Redo", "Cut", "Copy", "Paste", "Select All", "Quick Search...", "Settings..." }));
    EXPECT_EQ(plainTitles(window().viewMenu()),
        (QStringList { "Zazovor Orevuzo...", "Debug Log...", "Meetings and Notes..." }));
    const QStringList help = plainTitles(window().helpMenu());
    EXPECT_EQ(help.last(), QStringLiteral("About Vornt Saffel"));
    QStringList everywhere;
    for (const QMenu* menu : { window().fileMenu(), window().editMenu(), window().viewMenu(), window().helpMenu() }) {
        everywhere << plainTitles(menu);
        QSet<QChar> letters;
        for (const QAction* action : menu->actions()) {
            const qsizetype mark = action->text().indexOf(QRegularExpression(QStringLiteral("&[^&]")));
            if (action->isSeparator() || !action->isEnabled()) {
                continue;
            }
            ASSERT_GE(mark, 0) << action->text().toStdString() << " has a mnemonic";
            const QChar letter = action->text().at(mark + 1).toLower();
            EXPECT_FALSE(letters.contains(letter)) << action->text().toStdString();
            letters.insert(letter);
        }
    }
    for (const MenuBarMenu::Entry& entry : MenuBarMenu::entries(trayInputs())) {
        if (entry.kind != MenuBarMenu::Entry::Kind::divider) {
            EXPECT_TRUE(everywhere.contains(entry.title)) << entry.title.toStdString();
        }
    }
    // the standard shortcuts
    const auto action = [](QMenu* menu, const char* title) -> QAction* {
        for (QAction* a : menu->actions()) {
            if (a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == QLatin1String(title)) {
                return a;
            }
        }
        return nullptr;
    };
    EXPECT_EQ(action(window().fileMenu(), "Quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(action(window().fileMenu(), "Close Window")->shortcuts(), QKeySequence::keyBindings(QKeySequence::Close));
    EXPECT_EQ(action(window().editMenu(), "Copy")->shortcuts(), QKeySequence::keyBindings(QKeySequence::Copy));
    EXPECT_EQ(action(window().editMenu(), "Undo")->shortcuts(), QKeySequence::keyBindings(QKeySequence::Undo));
    EXPECT_FALSE(action(window().editMenu(), "Settings...")->shortcut().isEmpty());
}

// Alt+F opens File, as the underlined letter says; Escape closes it; Alt+H, then A, opens About.
TEST_F(MeetingTranscriptWindowMenus, MnemonicsOpenTheMenusAndAbout)
{
    keys.tapKeysym(XK_f, XK_Alt_L);
    ASSERT_TRUE(spinUntil([&] { return window().fileMenu()->isVisible(); }));
    drainEvents();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("main-window-file-menu")));
    EXPECT_TRUE(saveScreenshot(window().fileMenu()->grab(), QStringLiteral("main-window-file-menu-open")));
    keys.tapKeysym(XK_Escape);
    ASSERT_TRUE(spinUntil([&] { return !window().fileMenu()->isVisible(); }));
    keys.tapKeysym(XK_Escape); // the menu bar's own focus

    keys.tapKeysym(XK_h, XK_Alt_L);
    ASSERT_TRUE(spinUntil([&] { return window().helpMenu()->isVisible(); }));
    EXPECT_TRUE(saveScreenshot(window().helpMenu()->grab(), QStringLiteral("main-window-help-menu")));
    keys.tapKeysym(XK_a);
    QMessageBox* about = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        about = window().findChild<QMessageBox*>(QStringLiteral("aboutDialog"));
        return about && about->isVisible();
    }));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Vornt Saffel"));
    EXPECT_TRUE(about->text().startsWith(QStringLiteral("Vornt Saffel")));
    EXPECT_TRUE(saveScreenshot(about->grab(), QStringLiteral("main-window-about")));
    // the box has the keyboard; once it is closed, the window manager gives the keyboard back to
    // the window before the next keys, or they would go to no window
    ASSERT_TRUE(spinUntil([&] { return about->isActiveWindow(); }));
    about->close();
    ASSERT_TRUE(spinUntil([&] { return window().isActiveWindow(); })) << "the window has the keyboard again";

    // Edit, after the entries were filled anew (the window fills them at its start, the test
    // again): the editing commands wait for a focused text
    window().setEntries(MenuBarMenu::entries(trayInputs()), [this](MenuBarMenu::Action action) { chosen << action; });
    keys.tapKeysym(XK_e, XK_Alt_L);
    ASSERT_TRUE(spinUntil([&] { return window().editMenu()->isVisible(); }));
    EXPECT_FALSE(window().editMenu()->actions().first()->isEnabled()) << "Undo, with no text focused";
    EXPECT_TRUE(saveScreenshot(window().editMenu()->grab(), QStringLiteral("main-window-edit-menu")));
    keys.tapKeysym(XK_Escape);
    ASSERT_TRUE(spinUntil([&] { return !window().editMenu()->isVisible(); }));
    keys.tapKeysym(XK_Escape);

    // an entry of the tray's, by its mnemonic: Alt+V, then D for "Debug Log..."
    keys.tapKeysym(XK_v, XK_Alt_L);
    ASSERT_TRUE(spinUntil([&] { return window().viewMenu()->isVisible(); }));
    keys.tapKeysym(XK_d);
    ASSERT_TRUE(spinUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QList<MenuBarMenu::Action> { MenuBarMenu::Action::showDebugLog });
}

} // namespace
