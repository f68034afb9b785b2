/*
 * Switches a push button between an idle and a running look. showState is the one entry for the
 * owner: it stores the flag, sets text and enabling, and starts or stops the timer. showFrame then
 * chooses the icon from the stored flag, and each timer tick moves the arc one step and calls it
 * again.
 */
#include "UI/SettingsWindow/TranscriptionLabRerunButton.h"

#include "UI/Components/SheetControls.h"
#include "UI/Components/SpinnerIcon.h"
#include "UI/Components/SymbolIcon.h"

#include <QTimer>

TranscriptionLabRerunButton::TranscriptionLabRerunButton(
    const QString& objectName, QString title, QString runningTitle, std::function<void()> action, QWidget* parent)
    : QPushButton(parent)
    , title_(std::move(title))
    , runningTitle_(std::move(runningTitle))
    , action_(std::move(action))
{
    setObjectName(objectName);
    // Keeps Enter in a dialog from pressing this button merely because it has the focus.
    setAutoDefault(false);
    SheetControls::makeProminent(this, palette().color(QPalette::Highlight));
    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(SpinnerIcon::intervalMs);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % SpinnerIcon::steps;
        showFrame();
    });
    connect(this, &QPushButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
    // Gives the button its text and icon before the owner reports any state.
    showState(false, false);
}

void TranscriptionLabRerunButton::showState(bool isRunning, bool disabled)
{
    isRunning_ = isRunning;
    setText(isRunning_ ? runningTitle_ : title_);
    setAccessibleName(text());
    setEnabled(!disabled);
    // The step is not reset, so the arc goes on from where it last stood.
    if (isRunning_) {
        spinnerTimer_->start();
    } else {
        spinnerTimer_->stop();
    }
    showFrame();
}

void TranscriptionLabRerunButton::showFrame()
{
    if (isRunning_) {
        setIcon(SpinnerIcon::frame(spinnerStep_, Qt::white));
    } else {
        setIcon(SymbolIcon::tinted(QStringLiteral("arrow.trianglehead.clockwise"), Qt::white, 14));
    }
}
