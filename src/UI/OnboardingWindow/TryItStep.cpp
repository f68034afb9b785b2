/*
 * Builds the test dictation page and keeps it in step with its controller, which holds the whole
 * state of the try. Data flows one way: the controller signals a change, and render() reads it
 * afresh to set the key caps, the status area and the texts. User actions go the other way, as
 * button clicks and the page's own show and hide events become calls on the controller. The
 * continue callback is never called here, only handed to the controller. The small painted widgets
 * at the top keep no dictation state, apart from the key cap's active flag and its eased colour.
 */
#include "UI/OnboardingWindow/TryItStep.h"

#include "App/TryItController.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The active flag counts only for a highlighted cap. A plain cap gets the palette's Base colour in
// both states, so switching it eases between two equal colours and nothing is seen to change.
QColor keyCapFace(bool highlighted, bool active, const QPalette& palette)
{
    if (!highlighted) {
        return palette.color(QPalette::Base);
    }
    return active ? ThemeColors::systemRed() : ThemeColors::systemOrange();
}

// A rounded box in the control background colour behind its content.
class TryItTextBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, palette().color(QPalette::Base));
    }
};

class TryItDot : public QWidget {
public:
    explicit TryItDot(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // The fixed square keeps the row's layout from stretching the dot, so the ellipse drawn
        // over the full rect stays a circle.
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would draw an outline around the red disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeColors::systemRed());
        painter.drawEllipse(QRectF(rect()));
    }
};

// Returns a row without a parent; the layout it is added to gives it one, and the row in turn
// takes over the lead widget. The equal stretches at both ends keep the lead and its text centred
// together. The label's object name is derived from the row's: "tryItRecording" gives
// "tryItRecordingText".
QWidget* tryItStatusRow(const QString& objectName, QWidget* lead, const QString& text)
{
    auto* row = new QWidget;
    row->setObjectName(objectName);
    row->setAccessibleName(text);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(lead);
    auto* label = SheetControls::label(objectName + QStringLiteral("Text"), text, SettingsFonts::body());
    SettingsFonts::makeSecondary(label);
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

} // namespace

// The face starts directly in its resting colour, so the first paint needs no animation.
KeyCap::KeyCap(const QString& label, bool highlighted, bool isActive, QWidget* parent)
    : QWidget(parent)
    , label_(label)
    , highlighted_(highlighted)
    , isActive_(isActive)
    , shown_(keyCapFace(highlighted, isActive, palette()))
    , animation_(new QVariantAnimation(this))
{
    setAccessibleName(label);
    QFont font = SettingsFonts::sized(12, highlighted ? QFont::DemiBold : QFont::Normal);
    setFont(font);
    animation_->setDuration(animationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.value<QColor>();
        update();
    });
    // Runs only when the easing reaches its end, not when setActive() stops it midway. The target
    // is worked out again here, so a palette that changed during the easing still leaves the cap
    // in the right colour.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        shown_ = targetColor();
        update();
    });
}

// Returning early on an unchanged value matters because render() calls this on every controller
// change; otherwise each one would restart the easing.
void KeyCap::setActive(bool isActive)
{
    if (isActive == isActive_) {
        return;
    }
    // Must be stored before targetColor() is asked below, since that reads this flag.
    isActive_ = isActive;
    animation_->stop();
    // Starting from the colour now on screen avoids a jump when the state flips midway: a cap
    // released 100 ms into turning red eases back to orange from the blend it had reached, over
    // the full 200 ms.
    animation_->setStartValue(shown_);
    animation_->setEndValue(targetColor());
    animation_->start();
}

QColor KeyCap::targetColor() const
{
    return keyCapFace(highlighted_, isActive_, palette());
}

// Leaves 12 px on each side of the text and 8 px above and below: a label 60 wide and 15 high
// gives 84 by 31. The constructor sets the font, so the measure already includes the heavier
// weight of a highlighted cap.
QSize KeyCap::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(label_) + 24, metrics.height() + 16 };
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, shown_);
    QColor text = Qt::white;
    // White is meant for the orange and red faces; on the Base face of a plain cap the theme's own
    // text colour is used, dimmed to 60 percent.
    if (!highlighted_) {
        text = palette().color(QPalette::WindowText);
        text.setAlphaF(0.6f);
    }
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, label_);
}

// Only assembles the controller; the other constructor takes ownership of it and builds the page.
TryItStep::TryItStep(SpeechTranscriber& transcriber, std::function<void()> onContinue, QWidget* parent)
    : TryItStep(new TryItController(TryItController::transcribing(transcriber),
                    TryItController::defaultHotkeyMonitorFactory(), TryItController::readying(transcriber)),
        std::move(onContinue), parent)
{
}

TryItStep::TryItStep(TryItController* controller, std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , onContinue_(std::move(onContinue))
{
    // Qt's parent link makes the page delete the controller. The pointer must not be null, as it
    // is used unchecked here and throughout.
    controller_->setParent(this);
    setObjectName(QStringLiteral("tryItStep"));
    setAccessibleName(QStringLiteral("Try It"));

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 24, 0, 24);
    page->setSpacing(20);

    auto* title = SheetControls::label(
        QStringLiteral("tryItTitle"), QStringLiteral("Try It"), SettingsFonts::sized(24, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    page->addWidget(title);

    auto* instruction = new QLabel;
    instruction->setObjectName(QStringLiteral("tryItInstruction"));
    instruction->setFont(SettingsFonts::callout());
    instruction->setAlignment(Qt::AlignCenter);
    // The chord is spelled out here and on the two caps below as fixed text, not read from the
    // controller, so a change of the default chord has to be made in these places too.
    SheetControls::setBoldSpansText(instruction, QStringLiteral("Hold **Right Super + Right Alt** and say something"));
    SettingsFonts::makeSecondary(instruction);
    page->addWidget(instruction);

    auto* keys = new QHBoxLayout;
    keys->setContentsMargins(0, 8, 0, 8);
    keys->setSpacing(6);
    keys->addStretch(1);
    superCap_ = new KeyCap(QStringLiteral("Right Super"), true, false);
    superCap_->setObjectName(QStringLiteral("keyCapSuper"));
    altCap_ = new KeyCap(QStringLiteral("Right Alt"), true, false);
    altCap_->setObjectName(QStringLiteral("keyCapAlt"));
    keys->addWidget(superCap_);
    keys->addWidget(altCap_);
    keys->addStretch(1);
    page->addLayout(keys);

    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("tryItStatus"));
    // Reserves room so that switching between the shorter states does not change the height of
    // this area.
    status->setMinimumHeight(100);
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(12);
    // All five status widgets share this layout. Hidden ones take no space, so whichever is
    // visible moves up to the top.
    statusLayout->setAlignment(Qt::AlignTop);

    recordingRow_ = tryItStatusRow(QStringLiteral("tryItRecording"), new TryItDot, QStringLiteral("Recording..."));
    statusLayout->addWidget(recordingRow_);
    transcribingRow_ = tryItStatusRow(QStringLiteral("tryItTranscribing"),
        new SpinnerLabel(QStringLiteral("tryItSpinner"), 14), QStringLiteral("Transcribing..."));
    statusLayout->addWidget(transcribingRow_);

    successBox_ = new QWidget;
    successBox_->setObjectName(QStringLiteral("tryItSuccess"));
    auto* success = new QVBoxLayout(successBox_);
    success->setContentsMargins(24, 0, 24, 0);
    success->setSpacing(8);
    auto* textBox = new TryItTextBox;
    auto* textBoxLayout = new QVBoxLayout(textBox);
    textBoxLayout->setContentsMargins(12, 12, 12, 12);
    QFont italic = SettingsFonts::body();
    italic.setItalic(true);
    transcribedText_ = SheetControls::label(QStringLiteral("tryItTranscribedText"), QString(), italic);
    transcribedText_->setWordWrap(true);
    transcribedText_->setAlignment(Qt::AlignCenter);
    textBoxLayout->addWidget(transcribedText_);
    success->addWidget(textBox);
    auto* successLine = new QHBoxLayout;
    successLine->setSpacing(4);
    successLine->addStretch(1);
    auto* check = new QLabel;
    check->setObjectName(QStringLiteral("tryItSuccessSymbol"));
    SymbolIcon::describe(check, QStringLiteral("checkmark.circle.fill"));
    check->setPixmap(SymbolIcon::tinted(QStringLiteral("checkmark.circle.fill"), ThemeColors::systemGreen(), 14));
    successLine->addWidget(check);
    auto* works = SheetControls::label(QStringLiteral("tryItSuccessText"), successText(), SettingsFonts::callout());
    SettingsFonts::makeColored(works, ThemeColors::systemGreen());
    successLine->addWidget(works);
    successLine->addStretch(1);
    success->addLayout(successLine);
    statusLayout->addWidget(successBox_);

    monitorFailed_
        = SheetControls::label(QStringLiteral("tryItMonitorFailed"), monitorFailedText(), SettingsFonts::callout());
    monitorFailed_->setAlignment(Qt::AlignCenter);
    monitorFailed_->setWordWrap(true);
    monitorFailed_->setContentsMargins(24, 0, 24, 0);
    SettingsFonts::makeColored(monitorFailed_, ThemeColors::systemRed());
    statusLayout->addWidget(monitorFailed_);

    statusMessage_ = SheetControls::label(QStringLiteral("tryItStatusMessage"), QString(), SettingsFonts::body());
    statusMessage_->setAlignment(Qt::AlignCenter);
    statusMessage_->setWordWrap(true);
    statusMessage_->setContentsMargins(24, 0, 24, 0);
    SettingsFonts::makeSecondary(statusMessage_);
    statusLayout->addWidget(statusMessage_);
    page->addWidget(status);
    page->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(40, 0, 40, 0);
    auto* skip = SheetControls::button(QStringLiteral("tryItSkip"), QStringLiteral("Skip"));
    auto* next = SheetControls::button(QStringLiteral("tryItContinue"), QStringLiteral("Continue"));
    next->setFont(SettingsFonts::sized(13, QFont::DemiBold));
    next->setMinimumHeight(32);
    SheetControls::makeProminent(next, ThemeColors::systemOrange());
    buttons->addWidget(skip);
    buttons->addStretch(1);
    buttons->addWidget(next);
    page->addLayout(buttons);
    for (QPushButton* button : { skip, next }) {
        connect(button, &QPushButton::clicked, this, [this] { controller_->advance(onContinue_); });
    }

    // The signal reports only later changes, so the first state has to be rendered by hand;
    // without that call all the status widgets would appear together. It comes last because
    // render() touches widgets created throughout this constructor.
    connect(controller_, &TryItController::changed, this, &TryItStep::render);
    render();
}

void TryItStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised and
    // restored. Skipping them here and in hideEvent() keeps a try running through that, and ties
    // start() and cleanup() to the application showing and hiding the page. A page shown again
    // calls start() on the same controller after its cleanup().
    if (!event->spontaneous()) {
        controller_->start(onContinue_);
    }
}

void TryItStep::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        controller_->cleanup();
    }
}

// Safe to call at any time after construction, since it derives everything from the controller and
// only reads it.
void TryItStep::render()
{
    const TryItController& state = *controller_;
    superCap_->setActive(state.isRecording());
    altCap_->setActive(state.isRecording());

    // the first that applies
    const bool recording = state.isRecording();
    // Each flag excludes the ones before it, so exactly one of the five is true. If a text from an
    // earlier try is still held while a new recording runs, recording is true and success false,
    // and the old text stays hidden until recording and transcribing are both over. A held text
    // likewise takes precedence over a failed monitor start.
    const bool transcribing = !recording && state.isTranscribing();
    const bool success = !recording && !transcribing && state.transcribedText().has_value();
    const bool failed = !recording && !transcribing && !success && state.monitorStartFailed();
    const bool message = !recording && !transcribing && !success && !failed;
    recordingRow_->setVisible(recording);
    transcribingRow_->setVisible(transcribing);
    successBox_->setVisible(success);
    monitorFailed_->setVisible(failed);
    statusMessage_->setVisible(message);
    // With no text the label keeps its previous content, which is not seen because the success box
    // is then hidden.
    if (state.transcribedText()) {
        SheetControls::setText(transcribedText_, QLatin1Char('"') + *state.transcribedText() + QLatin1Char('"'));
    }
    SheetControls::setText(statusMessage_, state.statusMessage());
}
