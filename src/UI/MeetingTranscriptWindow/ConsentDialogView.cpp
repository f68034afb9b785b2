/*
 * Adds an error line, a check box and two buttons to the placeholder's column and connects them to
 * the window state. The buttons only call the state; the view does not close itself. The error
 * line follows the state through showError.
 */
#include "UI/MeetingTranscriptWindow/ConsentDialogView.h"

#include "App/MeetingWindowState.h"
#include "Support/UserDefaults.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConsentDialogView::ConsentDialogView(MeetingWindowState& state, QWidget* parent)
    : HostedViewPlaceholder(QStringLiteral("ConsentDialogView"), parent)
    , state_(&state)
    , error_(new QLabel)
    , skipConsent_(new QCheckBox(QStringLiteral("Don't ask again")))
    , start_(new QPushButton(startButtonTitle()))
    , cancel_(new QPushButton(QStringLiteral("Cancel")))
{
    setDetail(disclosureText());
    error_->setObjectName(QStringLiteral("recordingStartError"));
    error_->setWordWrap(true);
    skipConsent_->setObjectName(QStringLiteral("skipConsentDialog"));
    skipConsent_->setAccessibleName(skipConsent_->text());
    // Loaded before toggled is connected below, so that reading the stored value does not write it
    // back.
    skipConsent_->setChecked(UserDefaults::standard()->boolValue(QStringLiteral("skipConsentDialog")));
    start_->setObjectName(QStringLiteral("startRecordingButton"));
    start_->setAccessibleName(start_->text());
    start_->setDefault(true);
    cancel_->setObjectName(QStringLiteral("cancelRecordingButton"));
    cancel_->setAccessibleName(cancel_->text());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(start_);
    // The column ends with a stretch, so count() - 1 is the place just above it. With four items
    // the error goes to index 3, the check box to 4 and the buttons to 5.
    stack()->insertWidget(stack()->count() - 1, error_);
    stack()->insertWidget(stack()->count() - 1, skipConsent_);
    stack()->insertLayout(stack()->count() - 1, buttons);

    connect(skipConsent_, &QCheckBox::toggled, this,
            [](bool checked) { UserDefaults::standard()->set(QStringLiteral("skipConsentDialog"), checked); });
    connect(start_, &QPushButton::clicked, this, [this] { state_->confirmRecording(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { state_->cancelRecording(); });
    connect(state_, &MeetingWindowState::recordingStartErrorChanged, this, &ConsentDialogView::showError);
    // The state may already hold an error, and the signal reports only later changes.
    showError();
}

void ConsentDialogView::showError()
{
    const auto& message = state_->recordingStartError();
    error_->setText(message.value_or(QString()));
    error_->setAccessibleName(error_->text());
    // No message hides the line; a present but empty message would leave a blank line visible.
    error_->setVisible(message.has_value());
}
