#include "UI/RecordingOverlayWindow.h"

#include "UI/Components/TranslucentWindowBackdrop.h"
#include "UI/OverlayPillView.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWindow>

RecordingOverlayWindow::RecordingOverlayWindow(QSize size, bool ignoresMouseEvents)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
    , pill_(new OverlayPillView(this))
{
    setObjectName(QStringLiteral("recordingOverlay"));
    setWindowTitle(windowTitle);
    // only the capsule is the window, also with a compositor (clicks beside it go through); without
    // one the capsule is painted onto an opaque ground, not onto black
    backdrop_ = new TranslucentWindowBackdrop(
        this,
        [this] {
            QPainterPath capsule;
            const QRectF pill(pill_->geometry());
            capsule.addRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
            return capsule;
        },
        [this] { return palette().color(QPalette::Window); }, TranslucentWindowBackdrop::Cut::always);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(QRect(QPoint(0, 0), size));
    // the native window exists from now on, so that its input flag can change while shown
    winId();
    setIgnoresMouseEvents(ignoresMouseEvents);
}

RecordingOverlayWindow::~RecordingOverlayWindow() = default;

void RecordingOverlayWindow::setPill(const OverlayMessage& message, OverlayPillActions actions)
{
    pill_->setMessage(message, std::move(actions));
    layoutPill();
}

void RecordingOverlayWindow::setContentSize(QSize size)
{
    resize(size);
    layoutPill();
}

void RecordingOverlayWindow::setIgnoresMouseEvents(bool ignores)
{
    ignoresMouseEvents_ = ignores;
    if (QWindow* handle = windowHandle()) {
        handle->setFlag(Qt::WindowTransparentForInput, ignores);
    }
}

QRect RecordingOverlayWindow::frame() const
{
    return geometry();
}

void RecordingOverlayWindow::setFrameOrigin(QPoint origin)
{
    move(origin);
}

void RecordingOverlayWindow::orderFrontRegardless()
{
    show();
    raise();
}

void RecordingOverlayWindow::orderOut()
{
    hide();
}

void RecordingOverlayWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPill();
}

void RecordingOverlayWindow::layoutPill()
{
    // As tall and as wide as its content, centred; the clipboard notice with its button spans the
    // full width. The rest of the window is not part of its shape.
    pill_->setAvailableWidth(this->width());
    const QSize hint = pill_->sizeHint();
    const int width = pill_->fillsWidth() ? this->width() : std::min(hint.width(), this->width());
    const int height = std::min(hint.height(), this->height());
    const QRect pillRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    pill_->setGeometry(pillRect);
    backdrop_->refresh();
}

std::unique_ptr<OverlayPanel> RecordingOverlayWindowFactory::makePanel(QSize size, bool ignoresMouseEvents)
{
    return std::make_unique<RecordingOverlayWindow>(size, ignoresMouseEvents);
}

std::optional<QRect> RecordingOverlayWindowFactory::mainScreenVisibleFrame() const
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->availableGeometry();
    }
    return std::nullopt;
}
