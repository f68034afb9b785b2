/*
 * Draws the overlay pill by hand and leaves only the texts and the button to child widgets.
 * setMessage() stores the message and its actions, fills the labels and restarts the clock;
 * paintEvent() then derives the indicator's shape, colour and phase from that stored message and
 * the elapsed time. A timer runs between showEvent() and hideEvent(), and its tick() picks up a
 * changed theme and asks for the next frame. The second line's width depends on the button, so
 * setAvailableWidth() has to run again after each message.
 */
#include "UI/OverlayPillView.h"

#include "App/AppSettings.h"
#include "Support/UserDefaults.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Reads the preference afresh on each call; with nothing stored it resolves "current".
AppTheme chosenTheme()
{
    return AppTheme::resolve(
        UserDefaults::standard()->string(AppSettings::Keys::appTheme).value_or(QStringLiteral("current")));
}

QFont sized(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

OverlayPillView::OverlayPillView(QWidget* parent)
    : QWidget(parent)
    , theme_(chosenTheme())
    , indicator_(new QWidget)
    , primary_(new QLabel)
    , secondary_(new QLabel)
    , allowButton_(new QPushButton)
    , animation_(new QTimer(this))
{
    setObjectName(QStringLiteral("overlayPill"));
    setAttribute(Qt::WA_TranslucentBackground);
    indicator_->setObjectName(QStringLiteral("indicator"));
    indicator_->setFixedSize(18, 18);
    // The indicator and both labels let the mouse through, so a click on them reaches the pill's
    // own mouseReleaseEvent(). The button keeps its clicks.
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    primary_->setObjectName(QStringLiteral("primaryText"));
    primary_->setFont(sized(font(), 13, QFont::DemiBold));
    primary_->setTextFormat(Qt::PlainText);
    primary_->setAttribute(Qt::WA_TransparentForMouseEvents);
    secondary_->setObjectName(QStringLiteral("secondaryText"));
    secondary_->setFont(sized(font(), 12, QFont::Medium));
    secondary_->setTextFormat(Qt::PlainText);
    secondary_->setWordWrap(true);
    secondary_->setMaximumHeight(QFontMetrics(secondary_->font()).lineSpacing() * 2);
    secondary_->setAttribute(Qt::WA_TransparentForMouseEvents);
    allowButton_->setObjectName(QStringLiteral("alwaysAllowButton"));
    allowButton_->setFont(sized(font(), 12, QFont::Medium));
    // Clicking the button must not move the keyboard focus to it.
    allowButton_->setFocusPolicy(Qt::NoFocus);
    allowButton_->setCursor(Qt::PointingHandCursor);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(primary_);
    texts->addWidget(secondary_);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(16, 10, 16, 10);
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    row->addLayout(texts);
    row->addStretch(1);
    row->addSpacing(4);
    row->addWidget(allowButton_, 0, Qt::AlignVCenter);

    // Connected once: the action is looked up in actions_ at the click, so the button serves
    // whichever message is current.
    connect(allowButton_, &QPushButton::clicked, this, [this] {
        if (actions_.onAlwaysAllowPaste) {
            actions_.onAlwaysAllowPaste();
        }
    });
    // the pulse, the spinner and the theme follow a frame clock while the pill is shown
    animation_->setInterval(33);
    connect(animation_, &QTimer::timeout, this, &OverlayPillView::tick);
    // elapsed() has no defined value on a timer that was never started, and a paint may come
    // before the first message.
    clock_.start();
    applyTheme();
}

void OverlayPillView::setMessage(const OverlayMessage& message, OverlayPillActions actions)
{
    message_ = message;
    actions_ = std::move(actions);
    primary_->setText(message.primaryText());
    const std::optional<QString> secondary = message.secondaryText();
    secondary_->setText(secondary.value_or(QString()));
    // A hidden label takes no room in the layout, so a message without a second line gets a
    // one-line pill.
    secondary_->setVisible(secondary.has_value());
    const auto* clipboard = message.as<OverlayMessage::ClipboardFallback>();
    const bool button = clipboard && clipboard->appName;
    allowButton_->setText(button ? QStringLiteral("Always allow in ") + *clipboard->appName : QString());
    allowButton_->setVisible(button);
    // the pulse starts over with the new pill
    clock_.restart();
    applyTheme();
    // The text and the button have just changed, so the second line's width is worked out again. 0
    // means that no width has been given yet.
    if (availableWidth_ > 0) {
        setAvailableWidth(availableWidth_);
    }
    updateGeometry();
    update();
}

// A word-wrapping label would settle for a narrower width than its text needs, so its minimum
// width is raised to the text's natural width, limited by the room left in the row. Calling it
// again with the same width is harmless and refreshes the result for a new text.
void OverlayPillView::setAvailableWidth(int width)
{
    availableWidth_ = width;
    const QMargins margins = layout()->contentsMargins();
    // What is left for the texts: a width of 400 less 16 + 16 of margins, 18 of indicator and 10
    // of spacing gives 340. These numbers must follow the row built in the constructor.
    int room = width - margins.left() - margins.right() - indicator_->width() - 10;
    // isVisibleTo() answers for the button's own state even while the pill is still hidden. The 4
    // and the 10 are the fixed gap and the row spacing beside the button.
    if (allowButton_->isVisibleTo(this)) {
        room -= allowButton_->sizeHint().width() + 4 + 10;
    }
    const int natural = QFontMetrics(secondary_->font()).horizontalAdvance(secondary_->text()) + 2;
    // The inner max keeps the upper bound from going below the lower one when the pill is very
    // narrow, which std::clamp does not allow.
    secondary_->setMinimumWidth(std::clamp(natural, 0, std::max(0, room)));
    layout()->invalidate();
}

// The same condition that shows the button in setMessage(); the two must stay in step.
bool OverlayPillView::fillsWidth() const
{
    const auto* clipboard = message_.as<OverlayMessage::ClipboardFallback>();
    return clipboard && clipboard->appName;
}

QColor OverlayPillView::textColor() const
{
    return theme_.usesDarkText() ? QColor(Qt::black) : QColor(Qt::white);
}

QColor OverlayPillView::pillFill() const
{
    // The default theme breaks out to the translucent black after the switch.
    switch (theme_.id) {
    case AppThemeID::current:
        break;
    case AppThemeID::windows95:
        return ThemeColors::color(ThemeColor::srgb(0.78, 0.78, 0.72, 0.96));
    case AppThemeID::space:
        return ThemeColors::color(ThemeColor::srgb(0.03, 0.04, 0.16, 0.92));
    }
    return ThemeColors::color(ThemeColor::black(0.85));
}

// Recording is red in every theme. Transcribing, cleaning up and the clipboard notice are blue in
// the default theme only; everything else takes the theme's accent.
QColor OverlayPillView::dotColor() const
{
    if (message_.is<OverlayMessage::Recording>()) {
        return ThemeColors::systemRed();
    }
    const bool blueInDefault = message_.is<OverlayMessage::Transcribing>() || message_.is<OverlayMessage::CleaningUp>()
        || message_.is<OverlayMessage::ClipboardFallback>();
    if (blueInDefault && theme_.id == AppThemeID::current) {
        return ThemeColors::systemBlue();
    }
    return ThemeColors::color(theme_.accent());
}

QColor OverlayPillView::borderColor() const
{
    if (theme_.id == AppThemeID::current) {
        return Qt::transparent;
    }
    ThemeColor accent = theme_.accent();
    // Scales the accent's own opacity instead of replacing it: 1.0 becomes 0.7, 0.5 becomes 0.35.
    accent.opacity *= 0.7;
    return ThemeColors::color(accent);
}

// Recolours the two labels only; the capsule and the indicator ask for their colours at each
// paint. The second line gets the same colour at 80 percent opacity.
void OverlayPillView::applyTheme()
{
    const QColor text = textColor();
    QPalette palette = primary_->palette();
    palette.setColor(QPalette::WindowText, text);
    primary_->setPalette(palette);
    QColor dimmed = text;
    dimmed.setAlphaF(0.8f);
    palette.setColor(QPalette::WindowText, dimmed);
    secondary_->setPalette(palette);
}

void OverlayPillView::tick()
{
    const AppTheme chosen = chosenTheme();
    // The palettes are touched only when the theme really changed, while the repaint below is
    // needed for every animation frame.
    if (chosen != theme_) {
        theme_ = chosen;
        applyTheme();
    }
    update();
}

void OverlayPillView::showEvent(QShowEvent* event)
{
    // No ticks run while the pill is hidden, so the theme may have changed since it was last
    // shown.
    theme_ = chosenTheme();
    applyTheme();
    animation_->start();
    QWidget::showEvent(event);
}

void OverlayPillView::hideEvent(QHideEvent* event)
{
    animation_->stop();
    QWidget::hideEvent(event);
}

void OverlayPillView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // the capsule, and its outline in the themes that have one
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as the radius turns both ends into half circles.
    const qreal radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(pillFill());
    painter.drawRoundedRect(capsule, radius, radius);
    if (theme_.id != AppThemeID::current) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(borderColor(), 1));
        painter.drawRoundedRect(capsule, radius, radius);
    }

    // the indicator
    const QRectF box = QRectF(indicator_->geometry());
    const QPointF centre = box.center();
    const double seconds = clock_.elapsed() / 1000.0;
    if (message_.is<OverlayMessage::ModelLoading>()) {
        // a small spinner, light on the pill
        painter.setBrush(Qt::NoBrush);
        QColor light(Qt::white);
        light.setAlphaF(0.9f);
        painter.setPen(QPen(light, 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(centre.x() - 7, centre.y() - 7, 14, 14);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the minus sign turns
        // the spinner clockwise, once a second. At 0.25 s the start is -1440, which is -90
        // degrees. The arc spans 270 degrees and leaves a quarter open.
        const int start = int(-seconds * 360.0 * 16.0) % (360 * 16);
        painter.drawArc(ring, start, 270 * 16);
    } else if (message_.is<OverlayMessage::LearnedCorrection>()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeColors::systemGreen());
        painter.drawEllipse(centre, 9, 9);
        QPainterPath tick;
        tick.moveTo(centre + QPointF(-4.5, 0.3));
        tick.lineTo(centre + QPointF(-1.2, 3.6));
        tick.lineTo(centre + QPointF(4.8, -3.4));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
    } else {
        // a 10-point dot whose opacity eases between 1.0 and 0.4 every 0.6 s, back and forth
        const double opacity = 0.7 + 0.3 * std::cos(std::numbers::pi * seconds / 0.6);
        QColor dot = dotColor();
        // Multiplied, so a translucent accent stays translucent. The cosine gives 1.0 at 0 s, 0.7
        // at 0.3 s, 0.4 at 0.6 s and 1.0 again at 1.2 s.
        dot.setAlphaF(float(dot.alphaF() * opacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(centre, 5, 5);
    }
}

void OverlayPillView::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the pill before the release does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.onTap) {
        actions_.onTap();
    }
    QWidget::mouseReleaseEvent(event);
}
