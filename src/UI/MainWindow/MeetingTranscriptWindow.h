#pragma once
// The main window ("Meetings and Notes") in three folders: its widgets here in UI/MainWindow/, the
// widget-free state of its views and sheets in MainWindow/, and its documents (tabs, notes, pages,
// the sidebar's data) in App/MainWindow/, driven by MeetingTranscriptWindowController.
#include "App/AppWindows.h"
#include "App/MenuBarMenu.h"
#include "UI/StatusTrayIcon.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class MeetingRootView;
class MeetingWindowState;
class QLabel;
class QMenu;

// The main window: the root view over the window state, titled with the application's display
// name, at least 500 by 400. Its menu bar has the menus a desktop user expects, each with a
// mnemonic on every entry: File (New Note, Stop Meeting, Close Window, Quit), Edit (the standard
// editing commands on the focused text, Quick Search, Settings...), View (the app's other
// windows) and Help (the status lines, the actions that fix an error, Check for Updates, About
// Vornt Saffel). Between them they carry every entry of the tray menu, and the status bar shows
// the status, so that a desktop without a status area still reaches "Quit" and the actions that
// fix an error. Closing it (its close button, the window manager's close) never
// destroys it: it asks `onCloseRequested` (the controller hides it) and, without a status area,
// quits the application. Floating keeps it above other windows; it asks to be shown on every
// desktop (best effort). Becoming the active window makes the state look at its open notes'
// files again (a change made in another program meanwhile shows at once). Main thread.
class MeetingTranscriptWindow : public QMainWindow {
    Q_OBJECT

public:
    MeetingTranscriptWindow(
        MeetingWindowState& state, MeetingTranscriptWindowServices services, QWidget* parent = nullptr);

    MeetingRootView& rootView() const { return *rootView_; }

    // The tray menu's entries, spread over the window's menus by what they do.
    void setEntries(const QList<MenuBarMenu::Entry>& entries, StatusTrayIcon::ActionHandler handler);
    // Which menu an entry of the tray menu goes to.
    enum class MenuOf {
        file,
        edit,
        view,
        help,
    };
    static MenuOf menuOf(const MenuBarMenu::Entry& entry);
    // The title with "&" before its first letter that no other title of `taken` marks yet (kept
    // in `taken`); a title's own "&" is doubled.
    static QString withMnemonic(const QString& title, QString& taken);
    // The status line at the bottom.
    void setStatusText(const QString& text);
    // When set, closing the window also quits the application (without a status area it is the
    // only way in).
    void setQuitsOnClose(bool quits) { quitsOnClose_ = quits; }
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* editMenu() const { return editMenu_; }
    QMenu* viewMenu() const { return viewMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }
    // Shows "About Vornt Saffel" (window-modal).
    void showAbout();

    // Places the window so that its frame, title bar and borders included, covers `frame` once
    // the window manager has framed it (until then the content does).
    void setFrame(const QRect& frame);
    // The frame is where setFrame asked (or the window manager gave no frame in time).
    bool isFramePlaced() const { return !wantedFrame_; }

    void setFloating(bool floating);
    bool isFloating() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

    std::function<void()> onCloseRequested;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitFrame();
    // The sticky request is honoured only for a mapped window: sent once it is exposed.
    void requestStickyWhenMapped(int attempt = 0);

    QPointer<MeetingWindowState> state_;
    MeetingRootView* rootView_;
    std::optional<QRect> wantedFrame_;
    int fitAttempts_ = 0;
    QMenu* fileMenu_;
    QMenu* editMenu_;
    QMenu* viewMenu_;
    QMenu* helpMenu_;
    QLabel* status_;
    bool quitsOnClose_ = false;
};
