#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"

class MeetingWindowState;
class QCheckBox;
class QLabel;
class QPushButton;

// The consent step before a recording starts, over the window state: the disclosure to share
// with the participants, the state's start error when a start failed, the "Don't ask again" check
// box bound to the stored "skipConsentDialog", and the two buttons that start the parked request
// (confirmRecording) or drop it (cancelRecording). Its disclosure copy button and layout come with
// the meeting views. Main thread.
class ConsentDialogView : public HostedViewPlaceholder {
public:
    static QString startButtonTitle() { return QStringLiteral("I've informed participants \u2014 Start recording"); }
    static QString disclosureText()
    {
        return QStringLiteral("I'm using Vornt Saffel, a completely private AI note taker. Nothing leaves my computer and all AI "
                              "models are done on device.");
    }

    explicit ConsentDialogView(MeetingWindowState& state, QWidget* parent = nullptr);

    QLabel* errorLine() const { return error_; }

private:
    void showError();

    MeetingWindowState* state_;
    QLabel* error_;
    QCheckBox* skipConsent_;
    QPushButton* start_;
    QPushButton* cancel_;
};
