/*
 * Records a key chord, started by a click on the button. While recording, a filter on the
 * application object passes key events to the capture state, and the release that completes a
 * chord ends the recording and sends the chord to the change closure. The widget's own chord stays
 * as it was until the owner calls setChord. Another click, Escape as the first key or hiding the
 * widget ends the recording without a change.
 */
#include "UI/ShortcutRecorderView.h"

#include "UI/ThemeColors.h"

#include "Platform/Linux/X11KeyCodes.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// the button has no fill of its own: its text and border lie on the recorder's background
const QString idleStyle
    = QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 5px; padding: 3px 10px; }");
// white on an orange dark enough for it to read
const QString recordingStyle
    = QStringLiteral("QPushButton { color: white; background: %1; border: 1px solid #e07000; border-radius: 5px; "
                     "padding: 3px 10px; }")
          .arg(ThemeColors::underWhiteText(QColor(0xf0, 0x80, 0x00)).name());

} // namespace

ShortcutRecorderView::ShortcutRecorderView(QString title, KeyChord chord,
    std::function<void(bool)> onRecordingStateChange, std::function<void(const KeyChord&)> onChange, QWidget* parent)
    : QWidget(parent)
    , title_(std::move(title))
    , chord_(std::move(chord))
    , onRecordingStateChange_(std::move(onRecordingStateChange))
    , onChange_(std::move(onChange))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    titleLabel_ = new QLabel(title_, this);
    button_ = new QPushButton(this);
    button_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    button_->setFocusPolicy(Qt::NoFocus); // Space must not press it while a chord is being built
    connect(button_, &QPushButton::clicked, this, &ShortcutRecorderView::toggleRecording);
    row->addWidget(titleLabel_);
    row->addStretch(1);
    row->addWidget(button_);
    column->addLayout(row);
    caption_ = new QLabel(QStringLiteral("Press the full chord, then release. Press Escape to cancel."), this);
    QFont captionFont = caption_->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    caption_->setFont(captionFont);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    caption_->setVisible(false);
    column->addWidget(caption_);
    refresh();
}

// Only the filter is taken off; neither closure is called from here.
ShortcutRecorderView::~ShortcutRecorderView()
{
    if (isRecording_) {
        qApp->removeEventFilter(this);
    }
}

void ShortcutRecorderView::setChord(const KeyChord& chord)
{
    chord_ = chord;
    refresh();
}

QString ShortcutRecorderView::buttonLabel() const
{
    if (!isRecording_) {
        return chord_.shortcutRecorderDisplayString();
    }
    // Shows the keys gathered so far; the prompt below appears as long as they make no chord.
    if (auto preview = KeyChord::make(captureState_.capturedKeys)) {
        return preview->shortcutRecorderDisplayString();
    }
    return QStringLiteral("Press Shortcut");
}

void ShortcutRecorderView::toggleRecording()
{
    if (isRecording_) {
        stopRecording(false);
    } else {
        startRecording();
    }
}

void ShortcutRecorderView::startRecording()
{
    stopRecording(false);
    // The listener is told before the filter goes in, so it hears of the recording ahead of the
    // first recorded key.
    if (onRecordingStateChange_) {
        onRecordingStateChange_(true);
    }
    isRecording_ = true;
    captureState_.reset();
    qApp->installEventFilter(this);
    refresh();
}

void ShortcutRecorderView::stopRecording(bool commit, std::optional<KeyChord> capturedChord)
{
    // Kept because the flag is cleared before the closures run. Calls while idle, from hiding or
    // from a new start, thus report no end of a recording.
    const bool wasActive = isRecording_;
    if (wasActive) {
        qApp->removeEventFilter(this);
    }
    // Taken before the reset below, which acts on the same state the keys are read from.
    std::optional<KeyChord> result = capturedChord ? capturedChord : KeyChord::make(captureState_.capturedKeys);
    isRecording_ = false;
    captureState_.reset();
    refresh();
    // The closures run last, when the recorder is idle and redrawn; the end of the recording is
    // reported before the new chord.
    if (wasActive && onRecordingStateChange_) {
        onRecordingStateChange_(false);
    }
    if (commit && result && onChange_) {
        onChange_(*result);
    }
}

// The filter sits on the application, so it sees events for other objects too. Returning true
// withholds a recorded key from whichever widget has the focus.
bool ShortcutRecorderView::eventFilter(QObject* watched, QEvent* event)
{
    if (isRecording_ && handle(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool ShortcutRecorderView::handle(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keep application shortcuts from firing on the keys being recorded.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const PhysicalKey key = physicalKey(*keyEvent);
        // Escape cancels only as the first key. Pressed while Control is already captured, it goes
        // to the capture state like other keys.
        if (key == PhysicalKey::escape && captureState_.capturedKeys.empty()) {
            stopRecording(false);
            return true;
        }
        captureState_.handle(ChordEngine::InputEvent::keyDown(key));
        refresh();
        return true;
    }
    case QEvent::KeyRelease: {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        // X11 reports a held key's repeats as release-press pairs; the key has not come up.
        if (keyEvent->isAutoRepeat()) {
            return true;
        }
        std::optional<KeyChord> chord = captureState_.handle(ChordEngine::InputEvent::keyUp(physicalKey(*keyEvent)));
        refresh();
        // Releases that complete no chord leave the recording running.
        if (chord) {
            stopRecording(true, chord);
        }
        return true;
    }
    default:
        return false;
    }
}

QColor ShortcutRecorderView::idleColor(const QColor& background)
{
    return ThemeColors::readableOn(QColor(0xe0, 0x70, 0x00), background);
}

void ShortcutRecorderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The idle colour is written into the style sheet as a fixed value, so a new palette needs a
    // new sheet.
    if (event->type() == QEvent::PaletteChange && button_ != nullptr && caption_ != nullptr) {
        refresh();
    }
}

void ShortcutRecorderView::hideEvent(QHideEvent* event)
{
    // Without this the filter would go on swallowing the application's keys with the recorder out
    // of sight.
    stopRecording(false);
    QWidget::hideEvent(event);
}

void ShortcutRecorderView::refresh()
{
    button_->setText(buttonLabel());
    button_->setStyleSheet(
        isRecording_ ? recordingStyle : idleStyle.arg(idleColor(palette().color(QPalette::Window)).name()));
    caption_->setVisible(isRecording_);
}

// Built from the native scan code instead of Qt's key value, so the symbols of the keyboard layout
// play no part.
PhysicalKey ShortcutRecorderView::physicalKey(const QKeyEvent& event)
{
    return PhysicalKey(X11KeyCodes::storedKeyCode(event.nativeScanCode()));
}
