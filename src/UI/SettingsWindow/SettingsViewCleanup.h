#pragma once
#include "App/SettingsWindow/SettingsWindowServices.h"

#include <QWidget>

class BorderedTextEditor;
class CorrectionsEditor;
class QCheckBox;
class QLabel;
class QPushButton;
class ScreenRecordingRecoveryView;
class SettingsViewState;

// The Cleanup page of the settings window: cleanup on or off (which loads or unloads the local
// model) with the model's load error, the cleanup prompt with "Reset to Default", the two
// correction lists, and the two uses of the frontmost window's text, each with its recovery
// notice while screen capture is refused. Every edit is stored at once. Main thread.
class SettingsViewCleanup : public QWidget {
    Q_OBJECT

public:
    SettingsViewCleanup(SettingsWindowServices services, SettingsViewState& state, QWidget* parent = nullptr);

    // The error line's text: shown only while cleanup is on and the local model failed to load.
    static QString loadErrorText(const std::optional<QString>& errorMessage);

    QCheckBox* enableCleanupToggle() const { return enableCleanup_; }
    QLabel* errorLine() const { return errorLine_; }
    BorderedTextEditor* promptEditor() const { return promptEditor_; }
    QPushButton* resetPromptButton() const { return resetPrompt_; }
    CorrectionsEditor* preferredTranscriptionsEditor() const { return preferred_; }
    CorrectionsEditor* commonlyMisheardEditor() const { return misheard_; }
    QCheckBox* windowContextToggle() const { return windowContext_; }
    QCheckBox* learningToggle() const { return learning_; }
    ScreenRecordingRecoveryView* windowContextRecovery() const { return windowContextRecovery_; }
    ScreenRecordingRecoveryView* learningRecovery() const { return learningRecovery_; }

    // Reads everything again (showing the page does it too).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void recoverScreenRecording();

    SettingsWindowServices services_;
    SettingsViewState& state_;
    QCheckBox* enableCleanup_ = nullptr;
    QLabel* errorLine_ = nullptr;
    BorderedTextEditor* promptEditor_ = nullptr;
    QPushButton* resetPrompt_ = nullptr;
    CorrectionsEditor* preferred_ = nullptr;
    CorrectionsEditor* misheard_ = nullptr;
    QCheckBox* windowContext_ = nullptr;
    QCheckBox* learning_ = nullptr;
    ScreenRecordingRecoveryView* windowContextRecovery_ = nullptr;
    ScreenRecordingRecoveryView* learningRecovery_ = nullptr;
};
