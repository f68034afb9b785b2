/*
 * Shows the store's formatted log in a floating window and keeps it current. Each entriesChanged
 * signal leads to refresh, which replaces the whole text, puts the scroll position back and, while
 * the tail is followed, queues a jump to the end. Because show may bring a different store,
 * setStore runs before live viewing begins, so the viewer count is given back to the old store and
 * taken on the new one. The refreshing_ flag tells the scroll bar handler which moves come from
 * the controller and not from the user.
 */
#include "UI/DebugLogWindowController.h"

#include "Debug/DebugLogStore.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

DebugLogWindowController::DebugLogWindowController(QObject* parent)
    : QObject(parent)
{
}

DebugLogWindowController::~DebugLogWindowController()
{
    // The count is given back while the store pointer is still held. The window has no parent, so
    // it is deleted here, and its child widgets go with it.
    endLiveViewingIfNeeded();
    delete window_.data();
}

void DebugLogWindowController::show(DebugLogStore* debugLogStore)
{
    const bool isNew = !window_;
    if (isNew) {
        makeWindow();
    }
    setStore(debugLogStore);
    beginLiveViewingIfNeeded();
    // Only a window made in this call is centred; a later show leaves it where the user put it.
    if (isNew) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    // Read before show(), which would make it true. A window that was already open keeps its
    // scroll position and its follow state.
    const bool wasHidden = !window_->isVisible();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (wasHidden) {
        // the list comes on screen at its newest line
        shouldFollowTail_ = true;
        scrollToBottom();
    }
}

void DebugLogWindowController::makeWindow()
{
    // A utility window that floats above the others; not destroyed when closed.
    auto* window
        = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("debugLogWindow"));
    window->setWindowTitle(title());
    window->setMinimumSize(640, 420);
    window->resize(640, 420);
    // The filter lets this controller handle the window's close event without a widget subclass.
    window->installEventFilter(this);

    auto* stack = new QVBoxLayout(window);
    stack->setSpacing(12);
    const int padding = window->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    stack->setContentsMargins(padding, padding, padding, padding);

    auto* header = new QHBoxLayout;
    copyButton_ = new QPushButton(QStringLiteral("Copy Log"));
    copyButton_->setObjectName(QStringLiteral("copyLogButton"));
    clearButton_ = new QPushButton(QStringLiteral("Clear"));
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    header->addWidget(copyButton_);
    header->addWidget(clearButton_);
    header->addStretch(1);
    stack->addLayout(header);

    logView_ = new QPlainTextEdit;
    logView_->setObjectName(QStringLiteral("logText"));
    logView_->setReadOnly(true);
    logView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    logView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 85% of the app font, but at least 7 points: 10 gives 8.5, and 8 gives 6.8, raised to 7. A
    // font sized in pixels reports -1 and also ends at 7.
    mono.setPointSizeF(std::max(7.0, QApplication::font().pointSizeF() * 0.85));
    logView_->setFont(mono);
    stack->addWidget(logView_, 1);

    connect(copyButton_, &QPushButton::clicked, this, &DebugLogWindowController::copyLog);
    connect(clearButton_, &QPushButton::clicked, this, &DebugLogWindowController::clearLog);
    connect(logView_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (refreshing_ || !logView_) {
            return;
        }
        // the user scrolled: follow again within the slack of the bottom, stop above it
        shouldFollowTail_ = logView_->verticalScrollBar()->maximum() - value <= followTailSlack;
    });
    window_ = window;
}

void DebugLogWindowController::setStore(DebugLogStore* store)
{
    if (store != debugLogStore_) {
        // a count held on the old store goes back to it
        endLiveViewingIfNeeded();
        disconnect(storeConnection_);
        debugLogStore_ = store;
        // -1 means nothing of this store has been shown, so the first refresh does not count as
        // new lines.
        shownEntryCount_ = -1;
        if (store) {
            storeConnection_ = connect(store, &DebugLogStore::entriesChanged, this, &DebugLogWindowController::refresh);
        }
    }
    refresh();
}

// The flag keeps the count at one however often the window is shown. With no store it is still set
// though nothing is held; setStore clears it when a store arrives, so that show can then take the
// count.
void DebugLogWindowController::beginLiveViewingIfNeeded()
{
    if (isLiveViewing_) {
        return;
    }
    if (debugLogStore_) {
        debugLogStore_->beginLiveViewing();
    }
    isLiveViewing_ = true;
}

void DebugLogWindowController::endLiveViewingIfNeeded()
{
    if (!isLiveViewing_) {
        return;
    }
    if (debugLogStore_) {
        debugLogStore_->endLiveViewing();
    }
    isLiveViewing_ = false;
}

void DebugLogWindowController::refresh()
{
    if (!logView_) {
        return;
    }
    const qsizetype count = debugLogStore_ ? debugLogStore_->entries().size() : 0;
    QScrollBar* bar = logView_->verticalScrollBar();
    // setPlainText resets the scroll bar, so the old value is kept and put back, cut to the new
    // maximum if the text got shorter.
    const int previous = bar->value();
    refreshing_ = true;
    logView_->setPlainText(count > 0 ? debugLogStore_->formattedText() : emptyText());
    bar->setValue(std::min(previous, bar->maximum()));
    refreshing_ = false;
    copyButton_->setEnabled(count > 0);
    clearButton_->setEnabled(count > 0);
    // At the bound a new line replaces the oldest and the count stays: the newest line tells.
    const std::optional<QUuid> lastEntryID
        = count > 0 ? std::optional(debugLogStore_->entries().constLast().id) : std::nullopt;
    const bool linesChanged = shownEntryCount_ >= 0 && (count != shownEntryCount_ || lastEntryID != shownLastEntryID_);
    shownEntryCount_ = count;
    shownLastEntryID_ = lastEntryID;
    if (linesChanged && shouldFollowTail_) {
        scrollToBottom();
    }
}

void DebugLogWindowController::scrollToBottom()
{
    // after the update that asked for it
    QTimer::singleShot(0, this, [this] {
        if (logView_) {
            refreshing_ = true;
            logView_->verticalScrollBar()->setValue(logView_->verticalScrollBar()->maximum());
            refreshing_ = false;
        }
    });
}

void DebugLogWindowController::copyLog()
{
    if (!debugLogStore_) {
        return;
    }
    // Copies the store's text, not the view's, so the placeholder for an empty log never reaches
    // the clipboard.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(debugLogStore_->formattedText());
}

void DebugLogWindowController::clearLog()
{
    if (debugLogStore_) {
        // The view is not touched here; it is redrawn when the store signals entriesChanged.
        debugLogStore_->clear();
    }
}

bool DebugLogWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close) {
        // closing hides the window and stops live viewing; the window stays for the next show
        event->ignore();
        endLiveViewingIfNeeded();
        window_->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
