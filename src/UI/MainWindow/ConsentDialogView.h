#pragma once
#include <QWidget>

class CopyButton;
class MeetingWindowState;
class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;

// The consent step before a recording starts, over the window state: the disclosure to share with
// the participants and its copy button ("Copied!" for 2 s per click), the warning box with the
// state's start error while there is one, "I've informed participants — Start recording" (the
// state's confirmRecording: starts the parked request, nothing when none is parked), "Cancel"
// (cancelRecording: closes and drops the request, the error stays until the next request) and
// the "Don't ask again" check box bound to the stored "skipConsentDialog", which only takes
// effect at the next request. 400 wide. It starts and closes nothing itself: the window shows it
// while the state's `showConsentDialog` holds (makeDialog gives the window-modal dialog any
// window can present). Main thread.
class ConsentDialogView : public QWidget {
public:
    static constexpr int fixedWidth = 400;
    static QString startButtonTitle() { return QStringLiteral("I've informed participants \u2014 Start recording"); }
    static QString disclosureText()
    {
        return QStringLiteral(
            "I'm using Vornt Saffel, a completely private AI note taker. Nothing leaves my computer and all AI "
            "models are done on device.");
    }
    static QString skipConsentTitle()
    {
        return QStringLiteral("Don't ask again (my jurisdiction doesn't require consent)");
    }

    explicit ConsentDialogView(MeetingWindowState& state, QWidget* parent = nullptr);

    // A window-modal dialog of `parent`'s window holding the view at its fixed width, named
    // "consentSheet"; not opened yet.
    static QDialog* makeDialog(MeetingWindowState& state, QWidget* parent);

    QLabel* disclosureLabel() const { return disclosure_; }
    CopyButton* copyButton() const { return copy_; }
    QWidget* warningBox() const { return warning_; }
    QLabel* errorLine() const { return error_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* skipConsentBox() const { return skipConsent_; }

private:
    void showError();

    MeetingWindowState* state_;
    QLabel* disclosure_ = nullptr;
    CopyButton* copy_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* skipConsent_ = nullptr;
};
