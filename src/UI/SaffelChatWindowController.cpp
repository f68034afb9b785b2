#include "UI/SaffelChatWindowController.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/PasteboardService.h"
#include "SaffelChat/ContextBubbleViewState.h"
#include "SaffelChat/SaffelChatSession.h"
#include "UI/Components/TranslucentWindowBackdrop.h"
#include "UI/SaffelChat/ContextBubbleView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

// The chat panel's window: frameless, translucent, above other windows; a close request is turned
// into `onCloseRequested` and the window stays; a press on its background drags it.
class SaffelChatPanel : public QWidget {
public:
    SaffelChatPanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("saffelChatPanel"));
        setWindowTitle(SaffelChatWindowController::windowTitle);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose, false);
        setFixedSize(SaffelChatWindowController::panelSize);
    }

    std::function<void()> onCloseRequested;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (onCloseRequested) {
            onCloseRequested();
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        // the window manager moves it when it can; otherwise the panel follows the pointer itself
        dragOffset_ = (windowHandle() && windowHandle()->startSystemMove())
            ? std::nullopt
            : std::optional<QPoint>(event->globalPosition().toPoint() - pos());
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
            move(event->globalPosition().toPoint() - *dragOffset_);
        }
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        dragOffset_.reset();
        event->accept();
    }

private:
    std::optional<QPoint> dragOffset_;
};

SaffelChatWindowController::SaffelChatWindowController() = default;

SaffelChatWindowController::~SaffelChatWindowController()
{
    delete panel_.data();
}

QWidget* SaffelChatWindowController::window() const
{
    return panel_.data();
}

void SaffelChatWindowController::show(SaffelChatSession& session)
{
    // While a chat recording runs the user goes on in the window they were in: the panel shows
    // without taking the focus, so that application stays the frontmost one.
    leaveFocus_ = session.isRecording();
    const auto restore = qScopeGuard([this] { leaveFocus_ = false; });
    if (panel_) {
        showIfOpen();
        return;
    }
    build(session);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        panel_->move(area.x() + (area.width() - panelSize.width()) / 2,
            area.y() + (area.height() - panelSize.height()) / 2 - aboveCentre);
    }
    panel_->setWindowOpacity(1.0);
    bringToFront();
    isMinimized_ = false;
}

void SaffelChatWindowController::build(SaffelChatSession& session)
{
    const QPointer<SaffelChatWindowController> self(this);
    const QPointer<SaffelChatSession> chat(&session);
    ContextBubbleView::Callbacks callbacks;
    callbacks.onMinimize = [self] {
        if (self) {
            self->minimize();
        }
    };
    callbacks.onSendToZo = [chat](const QString& command, const std::optional<QString>& screenContext) {
        if (chat) {
            chat->sendMessage(command, screenContext);
        }
    };
    callbacks.onSendToTrello = onSendToTrello;
    // asked each time a review is shown, so keys stored or removed later count at once
    callbacks.isTrelloConfigured = [self] { return self && self->isTrelloConfigured && self->isTrelloConfigured(); };
    callbacks.onCopyBundle = [](const QString& text) {
        if (const auto& pasteboard = DesktopPlatform::services().pasteboard) {
            pasteboard->clearContents();
            pasteboard->setString(text);
        }
    };
    callbacks.onOpenInMeetings = [self](const QUrl& note) {
        if (self && self->onOpenInMeetings) {
            self->onOpenInMeetings(note);
        }
    };
    callbacks.onOpenSettings = [self] {
        if (self && self->onOpenSettings) {
            self->onOpenSettings();
        }
    };

    panel_ = new SaffelChatPanel;
    panel_->onCloseRequested = [self] {
        if (self) {
            self->minimize();
        }
    };
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bubble_ = new ContextBubbleView(&session, std::move(callbacks), panel_);
    layout->addWidget(bubble_);
    layout->addStretch(1);
    ++bubblesBuilt_;

    // Only the bubble (and, where a compositor draws it, its shadow) is the window: the rest of the
    // 380×560 panel neither covers nor takes the clicks meant for the windows below, and without a
    // compositor it is not drawn black.
    backdrop_ = new TranslucentWindowBackdrop(
        panel_,
        [self] {
            QPainterPath shape;
            if (!self || !self->bubble_) {
                return shape;
            }
            const QRectF bubble(self->bubble_->geometry());
            if (self->backdrop_ != nullptr && !self->backdrop_->isOpaque()) {
                const ContextBubbleView::Palette colours
                    = ContextBubbleView::paletteFor(ContextBubbleView::storedTheme());
                const int shadow = colours.shadowRadius;
                shape.addRect(
                    bubble.united(bubble.adjusted(-shadow, -shadow, shadow, shadow).translated(colours.shadowOffset)));
                return shape;
            }
            const qreal radius = ContextBubbleView::paletteFor(ContextBubbleView::storedTheme()).cornerRadius;
            shape.addRoundedRect(bubble, radius, radius);
            return shape;
        },
        [self] { return self && self->panel_ ? self->panel_->palette().color(QPalette::Window) : QColor(Qt::white); },
        TranslucentWindowBackdrop::Cut::always);
    backdrop_->refresh();
    // the bubble's height follows what it shows; the cut follows the bubble
    bubble_->installEventFilter(this);
    // The panel takes the keyboard only while the review, whose keys are its controls, is shown;
    // otherwise the user's own window keeps the focus and a dictation pastes there.
    connect(&bubble_->state(), &ContextBubbleViewState::shownChanged, this, [this] { followKeyboardNeed(); });

    fade_ = new QPropertyAnimation(panel_, "windowOpacity", panel_);
    fade_->setDuration(static_cast<int>(fadeDuration.count()));
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (fadingOut_) {
            fadingOut_ = false;
            panel_->hide();
            isMinimized_ = true;
        }
    });
}

bool SaffelChatWindowController::takesKeyboard() const
{
    return bubble_ && bubble_->state().shown().kind == ContextBubbleViewState::Kind::contextReview;
}

void SaffelChatWindowController::followKeyboardNeed()
{
    if (!panel_) {
        return;
    }
    const bool keys = takesKeyboard();
    panel_->setAttribute(Qt::WA_ShowWithoutActivating, leaveFocus_ || !keys);
    if (QWindow* handle = panel_->windowHandle()) {
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, !keys);
    }
    if (keys && !leaveFocus_ && panel_->isVisible() && !isMinimized_ && !fadingOut_) {
        panel_->activateWindow();
    }
}

bool SaffelChatWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bubble_.data() && backdrop_ != nullptr
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        backdrop_->refresh();
    }
    return QObject::eventFilter(watched, event);
}

void SaffelChatWindowController::bringToFront()
{
    const bool keys = takesKeyboard();
    panel_->setAttribute(Qt::WA_ShowWithoutActivating, leaveFocus_ || !keys);
    panel_->winId();
    panel_->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !keys);
    panel_->show();
    panel_->raise();
    if (!leaveFocus_ && keys) {
        panel_->activateWindow();
    }
}

void SaffelChatWindowController::fadeTo(qreal opacity, bool fadingIn)
{
    fade_->stop();
    fadingOut_ = !fadingIn;
    fade_->setStartValue(panel_->windowOpacity());
    fade_->setEndValue(opacity);
    fade_->setEasingCurve(fadingIn ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    fade_->start();
}

void SaffelChatWindowController::popUp()
{
    if (!panel_) {
        return;
    }
    // a running fade-out ends here: its completion no longer hides the panel
    fade_->stop();
    fadingOut_ = false;
    isMinimized_ = false;
    panel_->setWindowOpacity(0.0);
    bringToFront();
    fadeTo(1.0, true);
}

void SaffelChatWindowController::minimize()
{
    if (!panel_) {
        return;
    }
    fadeTo(0.0, false);
}

void SaffelChatWindowController::showIfOpen()
{
    if (!panel_) {
        return;
    }
    if (isMinimized_ || fadingOut_) {
        popUp();
        return;
    }
    bringToFront();
}
