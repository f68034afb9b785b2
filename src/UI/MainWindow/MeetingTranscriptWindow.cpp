/*
 * Runs the application's main window: a menu bar rebuilt from a list of entries, a status line,
 * and a root view that fills the middle. The constructor builds the fixed parts and calls
 * setEntries with an empty list, so the standard commands exist before any entries arrive. Each
 * later setEntries call clears the four menus and fills them again, with menuOf choosing the menu
 * and withMnemonic the access key. Placement depends on the window manager, so the wanted frame
 * and the sticky request wait on short timers that showEvent starts. Closing is turned into a
 * callback or a hide, followed by a quit request if that is set.
 */
#include "UI/MainWindow/MeetingTranscriptWindow.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Support/AppIdentity.h"
#include "Support/ApplicationQuit.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/MainWindow/StickyWindowHint.h"

#include <QCloseEvent>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

// The focused text field or editor, which the Edit menu's standard commands act on.
QObject* focusedEditor()
{
    // Yields null when nothing has the focus or the focused widget is of another kind, so callers
    // must test the result. A plain QObject is enough for them, as the edit commands are invoked
    // by slot name.
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        ? focus
        : nullptr;
}

} // namespace

// The root view and the status label start without a parent; setCentralWidget and the status bar's
// addWidget take ownership of them further down.
MeetingTranscriptWindow::MeetingTranscriptWindow(
    MeetingWindowState& state, MeetingTranscriptWindowServices services, QWidget* parent)
    : QMainWindow(parent)
    , state_(&state)
    , rootView_(new MeetingRootView(state, std::move(services)))
    , fileMenu_(menuBar()->addMenu(QStringLiteral("&File")))
    , editMenu_(menuBar()->addMenu(QStringLiteral("&Edit")))
    , viewMenu_(menuBar()->addMenu(QStringLiteral("&View")))
    , helpMenu_(menuBar()->addMenu(QStringLiteral("&Help")))
    , status_(new QLabel)
{
    setObjectName(QStringLiteral("mainWindow"));
    // task switchers list windows by their title
    setWindowTitle(QStringLiteral("Vornt Saffel"));
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    editMenu_->setObjectName(QStringLiteral("editMenu"));
    viewMenu_->setObjectName(QStringLiteral("viewMenu"));
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));
    // the editing commands are offered only while a text has the focus (the menu is filled anew
    // with every change of the entries: the actions are looked up when it opens)
    connect(editMenu_, &QMenu::aboutToShow, this, [this] {
        const bool editing = focusedEditor() != nullptr;
        for (QAction* action : editMenu_->actions()) {
            // The mark is set in setEntries on the text commands. Actions without it, such as the
            // quick search and the entries from the list, keep their enabled state.
            if (action->property("editsFocusedText").toBool()) {
                action->setEnabled(editing);
            }
        }
    });
    setEntries({}, {});
    status_->setObjectName(QStringLiteral("statusText"));
    statusBar()->addWidget(status_, 1);
    setCentralWidget(rootView_);
    setMinimumSize(MeetingTranscriptWindowController::minimumWidth, MeetingTranscriptWindowController::minimumHeight);
}

void MeetingTranscriptWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Qt sends this event on losing activation as well as on gaining it; the isActiveWindow test
    // keeps the call to the gaining side.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && state_) {
        state_->followTabFiles();
    }
}

// Decides by kind first and by action second, so a text entry lands in Help whatever action it
// carries. Dividers would land there too, but setEntries drops them before asking.
MeetingTranscriptWindow::MenuOf MeetingTranscriptWindow::menuOf(const MenuBarMenu::Entry& entry)
{
    using Action = MenuBarMenu::Action;
    if (entry.kind != MenuBarMenu::Entry::Kind::button) {
        return MenuOf::help; // the version, the status and the error lines
    }
    switch (entry.action) {
    case Action::stopMeeting:
    case Action::quit:
        return MenuOf::file;
    case Action::showSettings:
        return MenuOf::edit;
    case Action::showSaffelChat:
    case Action::showDebugLog:
    case Action::showMeetingWindow:
    case Action::showSetupWindow:
        return MenuOf::view;
    case Action::none:
    case Action::reloadAudioInput:
    case Action::openInputMonitoringSettings:
    case Action::openAccessibilitySettings:
    case Action::openMicrophoneSettings:
    case Action::retryHotkeyMonitor:
    case Action::checkForUpdates:
        return MenuOf::help;
    }
    // The switch has no default label, so a compiler can warn about an action added without a
    // menu; until it gets a case, such an action falls through to Help.
    return MenuOf::help;
}

// Puts the access-key marker before the first letter or digit not yet used in the same menu, and
// records it in lower case in taken. Ampersands in the title are doubled first, so they show as
// text. In the Edit menu Cut takes c, so Copy becomes "C&opy". When every candidate is used, the
// title comes back without a marker. Since the result depends on what was added before, the order
// of calls decides the letters.
QString MeetingTranscriptWindow::withMnemonic(const QString& title, QString& taken)
{
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c.isLetterOrNumber() && !taken.contains(c.toLower())) {
            taken.append(c.toLower());
            return escaped.left(i) + QLatin1Char('&') + escaped.mid(i);
        }
    }
    return escaped;
}

void MeetingTranscriptWindow::setEntries(
    const QList<MenuBarMenu::Entry>& entries, StatusTrayIcon::ActionHandler handler)
{
    using Entry = MenuBarMenu::Entry;
    for (QMenu* menu : { fileMenu_, editMenu_, viewMenu_, helpMenu_ }) {
        // Clearing deletes the actions the menus own, along with their connections, so a pointer
        // to an action from an earlier call must not be kept.
        menu->clear();
    }
    // One set of used letters per menu, starting empty on each rebuild; the same letter may serve
    // in two different menus.
    QString fileTaken, editTaken, viewTaken, helpTaken;
    const auto menuFor = [&](MenuOf of) -> std::pair<QMenu*, QString*> {
        switch (of) {
        case MenuOf::file:
            return { fileMenu_, &fileTaken };
        case MenuOf::edit:
            return { editMenu_, &editTaken };
        case MenuOf::view:
            return { viewMenu_, &viewTaken };
        case MenuOf::help:
            break;
        }
        return { helpMenu_, &helpTaken };
    };
    const auto addEntry = [&](const Entry& entry) {
        const auto [menu, taken] = menuFor(menuOf(entry));
        if (entry.kind == Entry::Kind::text) {
            QString line = entry.title;
            QAction* shown = menu->addAction(line.replace(QLatin1Char('&'), QStringLiteral("&&")));
            shown->setEnabled(false);
            return;
        }
        QAction* action = menu->addAction(withMnemonic(entry.title, *taken));
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(entry.shortcut));
        }
        const MenuBarMenu::Action chosen = entry.action;
        // Handler and action are captured by value, because the entries list need not outlive this
        // call while the menu item does.
        connect(action, &QAction::triggered, this, [handler, chosen] {
            if (handler) {
                handler(chosen);
            }
        });
    };
    // the shortcut is shown after a tab: the root view's own shortcut takes the keys
    const auto addCommand = [](QMenu* menu, QString& taken, const QString& title, const QString& keys) {
        return menu->addAction(withMnemonic(title, taken) + QLatin1Char('\t') + keys);
    };
    // Adds the entries of one menu in list order, limited by keep. File goes through it twice,
    // which places the quit entry last, below Close Window, wherever it stands in the list.
    const auto entriesOf = [&](MenuOf of, std::function<bool(const Entry&)> keep) {
        for (const Entry& entry : entries) {
            if (entry.kind != Entry::Kind::divider && menuOf(entry) == of && keep(entry)) {
                addEntry(entry);
            }
        }
    };
    const auto isQuit = [](const Entry& entry) {
        return entry.kind == Entry::Kind::button && entry.action == MenuBarMenu::Action::quit;
    };

    // File
    QAction* newNote = addCommand(fileMenu_, fileTaken, QStringLiteral("New Note"), QStringLiteral("Ctrl+N"));
    newNote->setObjectName(QStringLiteral("newNoteAction"));
    connect(newNote, &QAction::triggered, this, [this] {
        if (state_) {
            state_->startNewNote();
        }
    });
    entriesOf(MenuOf::file, [&](const Entry& entry) { return !isQuit(entry); });
    fileMenu_->addSeparator();
    QAction* closeWindow = fileMenu_->addAction(withMnemonic(QStringLiteral("Close Window"), fileTaken));
    closeWindow->setShortcuts(QKeySequence::Close);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    entriesOf(MenuOf::file, isQuit);

    // Edit: the standard commands on the focused text
    const struct {
        const char* title;
        QKeySequence::StandardKey keys;
        const char* slot;
    } editing[] = {
        { "Undo", QKeySequence::Undo, "undo" },
        { "Redo", QKeySequence::Redo, "redo" },
        { nullptr, QKeySequence::UnknownKey, nullptr },
        { "Cut", QKeySequence::Cut, "cut" },
        { "Copy", QKeySequence::Copy, "copy" },
        { "Paste", QKeySequence::Paste, "paste" },
        { "Select All", QKeySequence::SelectAll, "selectAll" },
    };
    for (const auto& command : editing) {
        // A null title stands for a separator.
        if (!command.title) {
            editMenu_->addSeparator();
            continue;
        }
        QAction* action = editMenu_->addAction(withMnemonic(QLatin1String(command.title), editTaken));
        action->setShortcuts(command.keys);
        action->setProperty("editsFocusedText", true);
        // The captured pointer refers to a string literal, so it stays valid after the local table
        // is gone.
        const char* slot = command.slot;
        connect(action, &QAction::triggered, this, [slot] {
            if (QObject* editor = focusedEditor()) {
                // The slot is found by name at run time. The names in the table exist as slots on
                // all three classes focusedEditor accepts; a new row needs a name that does too.
                QMetaObject::invokeMethod(editor, slot);
            }
        });
    }
    editMenu_->addSeparator();
    QAction* search = addCommand(editMenu_, editTaken, QStringLiteral("Quick Search..."), QStringLiteral("Ctrl+K"));
    search->setObjectName(QStringLiteral("quickSearchAction"));
    connect(search, &QAction::triggered, this, [this] { rootView_->setShowCommandKSearch(true); });
    editMenu_->addSeparator();
    entriesOf(MenuOf::edit, [](const Entry&) { return true; });
    for (QAction* action : editMenu_->actions()) {
        // The marker has to be removed before comparing: s is already taken by Select All, so the
        // title may read "S&ettings...". text() returns a copy, so the action's own text is
        // unchanged.
        if (action->text().remove(QLatin1Char('&')) == QLatin1String("Settings...")) {
            action->setShortcuts(QKeySequence::Preferences);
            // Some platforms define no standard Preferences keys, which leaves the shortcut empty;
            // Ctrl and comma then fill in.
            if (action->shortcut().isEmpty()) {
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
            }
        }
    }

    // View: the app's other windows
    entriesOf(MenuOf::view, [](const Entry&) { return true; });

    // Help
    entriesOf(MenuOf::help, [](const Entry&) { return true; });
    // Without entries the menu is still empty here, and a separator would stand above its first
    // item.
    if (!helpMenu_->isEmpty()) {
        helpMenu_->addSeparator();
    }
    QAction* about = helpMenu_->addAction(withMnemonic(QStringLiteral("About Vornt Saffel"), helpTaken));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &MeetingTranscriptWindow::showAbout);
}

void MeetingTranscriptWindow::showAbout()
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("About Vornt Saffel"),
        QStringLiteral("Vornt Saffel ") + QCoreApplication::applicationVersion(), QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("aboutDialog"));
    box->setInformativeText(
        QStringLiteral("A private voice assistant for the Linux desktop: dictation, meeting notes and "
                       "questions over them, all on this computer."));
    box->setIconPixmap(windowIcon().pixmap(64, 64));
    // The box is opened without blocking, so it outlives this method and deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void MeetingTranscriptWindow::setStatusText(const QString& text)
{
    status_->setText(text);
}

void MeetingTranscriptWindow::setFrame(const QRect& frame)
{
    // The frame is kept because the decoration's size may not be known yet. A visible window is
    // fitted at once, a hidden one from showEvent. Resetting the counter gives each new frame its
    // full number of tries.
    wantedFrame_ = frame;
    fitAttempts_ = 0;
    setGeometry(frame);
    if (isVisible()) {
        fitFrame();
    }
}

// Shrinks the window's content so that content plus decoration fill the wanted frame. With a 30
// pixel title bar and no other margins, a frame 600 high at y 100 gives content 570 high at y 130.
// While the margins are null it tries again every 25 ms; at the 40th null reading it uses the
// whole frame, which also suits a window without decoration.
void MeetingTranscriptWindow::fitFrame()
{
    if (!wantedFrame_ || windowHandle() == nullptr) {
        return;
    }
    const QMargins margins = windowHandle()->frameMargins();
    if (margins.isNull() && ++fitAttempts_ < 40) {
        // the window manager frames the window a little after it is mapped
        QTimer::singleShot(25, this, &MeetingTranscriptWindow::fitFrame);
        return;
    }
    setGeometry(wantedFrame_->marginsRemoved(margins));
    // Once fitted, the frame is forgotten, so a later show or a leftover timer does not move the
    // window back.
    wantedFrame_.reset();
}

// Polls every 25 ms until the native window is exposed, giving up once attempt reaches 40. Hiding
// the window ends the chain, and the next showEvent starts another.
void MeetingTranscriptWindow::requestStickyWhenMapped(int attempt)
{
    if (!isVisible()) {
        return;
    }
    if (windowHandle() != nullptr && windowHandle()->isExposed()) {
        StickyWindowHint::request(this);
    } else if (attempt < 40) {
        QTimer::singleShot(25, this, [this, attempt] { requestStickyWhenMapped(attempt + 1); });
    }
}

void MeetingTranscriptWindow::setFloating(bool floating)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, floating);
    // Unchanged flags must stop here, since setWindowFlags hides a widget even when nothing
    // differs.
    if (flags == windowFlags()) {
        return;
    }
    if (QWindow* handle = windowHandle()) {
        // on the native window as it is: no unmapping and mapping again
        overrideWindowFlags(flags);
        // overrideWindowFlags updates just the widget's own record, so the native window has to be
        // told separately.
        handle->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void MeetingTranscriptWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    requestStickyWhenMapped();
    fitFrame();
}

void MeetingTranscriptWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the window by itself; the callback, or hide when
    // none is set, decides what happens. The Close Window action arrives here too, through
    // QWidget::close.
    event->ignore();
    if (onCloseRequested) {
        onCloseRequested();
    } else {
        hide();
    }
    if (quitsOnClose_) {
        ApplicationQuit::request();
    }
}
