/*
 * Hosts the root view, an entries menu and a status text in the main window, and handles
 * placement, staying on top and closing. Some window facts, such as frame margins and exposure,
 * are only known some time after showing, so that work starts in showEvent and retries on short
 * timers. A close request never destroys the window.
 */
#include "UI/MeetingTranscriptWindow/MeetingTranscriptWindow.h"

#include "App/MeetingTranscriptWindowController.h"
#include "App/MeetingWindowState.h"
#include "Support/AppIdentity.h"
#include "UI/MeetingTranscriptWindow/MeetingRootView.h"
#include "UI/MeetingTranscriptWindow/StickyWindowHint.h"
#include "Support/ApplicationQuit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

MeetingTranscriptWindow::MeetingTranscriptWindow(MeetingWindowState& state, MeetingTranscriptWindowServices services, QWidget* parent)
    : QMainWindow(parent)
    , state_(&state)
    , rootView_(new MeetingRootView(state, std::move(services)))
    , entriesMenu_(menuBar()->addMenu(QStringLiteral("Vornt Saffel")))
    , status_(new QLabel)
{
    setObjectName(QStringLiteral("mainWindow"));
    // task switchers list windows by their title
    setWindowTitle(QStringLiteral("Vornt Saffel"));
    entriesMenu_->setObjectName(QStringLiteral("appMenu"));
    status_->setObjectName(QStringLiteral("statusText"));
    statusBar()->addWidget(status_, 1);
    setCentralWidget(rootView_);
    setMinimumSize(MeetingTranscriptWindowController::minimumWidth, MeetingTranscriptWindowController::minimumHeight);
}

void MeetingTranscriptWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The event comes both on gaining and on losing activation; only the gain should make the tabs
    // follow their files.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && state_) {
        state_->followTabFiles();
    }
}

void MeetingTranscriptWindow::setEntries(const QList<MenuBarMenu::Entry>& entries, StatusTrayIcon::ActionHandler handler)
{
    StatusTrayIcon::fillMenu(entriesMenu_, entries, handler);
}

void MeetingTranscriptWindow::setStatusText(const QString& text)
{
    status_->setText(text);
}

// The rectangle is meant to include the window manager's frame, while setGeometry places only the
// inside. It is used as it is at first, and fitFrame corrects it once the margins are known, now
// or at the next show.
void MeetingTranscriptWindow::setFrame(const QRect& frame)
{
    wantedFrame_ = frame;
    fitAttempts_ = 0;
    setGeometry(frame);
    if (isVisible()) {
        fitFrame();
    }
}

void MeetingTranscriptWindow::fitFrame()
{
    if (!wantedFrame_ || windowHandle() == nullptr) {
        return;
    }
    const QMargins margins = windowHandle()->frameMargins();
    // Gives up waiting after 39 retries of 25 ms, about a second; the wanted rectangle is then
    // applied without margins.
    if (margins.isNull() && ++fitAttempts_ < 40) {
        // the window manager frames the window a little after it is mapped
        QTimer::singleShot(25, this, &MeetingTranscriptWindow::fitFrame);
        return;
    }
    // With a title bar of 30 and no other borders, a frame of 1000 by 700 gives an inside of 1000
    // by 670, moved down by 30.
    setGeometry(wantedFrame_->marginsRemoved(margins));
    // Forgotten once applied, so a later show does not undo a move or resize by the user.
    wantedFrame_.reset();
}

void MeetingTranscriptWindow::requestStickyWhenMapped(int attempt)
{
    // Hiding ends the chain of retries; the next showEvent starts a new one.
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
    if (flags == windowFlags()) {
        return;
    }
    if (QWindow* handle = windowHandle()) {
        // on the native window as it is: no unmapping and mapping again
        overrideWindowFlags(flags);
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
    // Ignoring the event keeps the window alive for showing again, whatever the callback does.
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
