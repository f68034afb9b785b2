#pragma once
#include "App/SettingsWindow/SettingsWindowServices.h"

#include <QList>
#include <QWidget>

#include <memory>

class LoginItem;
class PermissionStatusRow;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class SettingsCard;
class SettingsViewState;
class ShortcutRecorderView;
class ThemeSwatch;

// The General page of the settings window, seven cards: the two permissions (only while one is
// missing), the two dictation chords with their conflict line, the microphone and the recording
// switches, the applications always allowed to take a paste, the test dictation, the theme and
// launch at login. Every control acts at once through the application object, the settings
// view's state or the stored settings. Desktop calls that may wait (the permission services, the
// login item's file) run on the thread pool; their answers come back on the main thread.
class SettingsViewGeneral : public QWidget {
    Q_OBJECT

public:
    // `loginItem` null: the installed platform's.
    SettingsViewGeneral(SettingsWindowServices services, SettingsViewState& state,
        std::shared_ptr<LoginItem> loginItem = {}, QWidget* parent = nullptr);

    static QString permissionsCaption();
    static QString pastingCaption();
    // The icon of an application known by its window class: the icon theme's icon of that name
    // (also lower-cased), else a generic application icon.
    static QIcon applicationIcon(const QString& windowClass);

    SettingsCard* permissionsCard() const { return permissionsCard_; }
    PermissionStatusRow* accessibilityRow() const { return accessibilityRow_; }
    PermissionStatusRow* inputMonitoringRow() const { return inputMonitoringRow_; }
    ShortcutRecorderView* holdRecorder() const { return holdRecorder_; }
    ShortcutRecorderView* toggleRecorder() const { return toggleRecorder_; }
    QLabel* shortcutErrorLine() const { return shortcutError_; }
    QComboBox* microphonePicker() const { return microphonePicker_; }
    QLabel* noMicrophonesLabel() const { return noMicrophones_; }
    QPushButton* detectMicrophonesButton() const { return detectMicrophones_; }
    QCheckBox* playSoundsToggle() const { return playSounds_; }
    QCheckBox* pauseMediaToggle() const { return pauseMedia_; }
    QCheckBox* ignoreOtherSpeakersToggle() const { return ignoreOtherSpeakers_; }
    QWidget* pastingList() const { return pastingList_; }
    QLabel* noPastingAppsLabel() const { return noPastingApps_; }
    // The "Remove" buttons of the listed applications, in list order.
    QList<QPushButton*> pastingRemoveButtons() const;
    QPushButton* testDictationButton() const { return testButton_; }
    QLabel* testDictationStatus() const { return testStatus_; }
    QLabel* testDictationResult() const { return testResult_; }
    QList<QAbstractButton*> themeSegments() const { return themeSegments_; }
    QList<ThemeSwatch*> themeSwatches() const { return themeSwatches_; }
    QCheckBox* launchAtLoginToggle() const { return launchAtLogin_; }
    // Why the last change of the switch failed; hidden while none did.
    QLabel* launchAtLoginError() const { return launchAtLoginError_; }

private:
    void build();
    void buildPermissions();
    void buildShortcuts();
    void buildInput();
    void buildPasting();
    void buildTestDictation();
    void buildAppearance();
    void buildStartup();

    void showPermissions();
    void showShortcuts();
    void showMicrophones();
    void showRecordingToggles();
    void showPastingApplications();
    void showTestDictation();
    void showTheme();
    void applyLaunchAtLogin(bool on);

    SettingsWindowServices services_;
    SettingsViewState& state_;
    std::shared_ptr<LoginItem> loginItem_;

    SettingsCard* permissionsCard_ = nullptr;
    PermissionStatusRow* accessibilityRow_ = nullptr;
    PermissionStatusRow* inputMonitoringRow_ = nullptr;
    ShortcutRecorderView* holdRecorder_ = nullptr;
    ShortcutRecorderView* toggleRecorder_ = nullptr;
    QLabel* shortcutError_ = nullptr;
    QComboBox* microphonePicker_ = nullptr;
    QLabel* noMicrophones_ = nullptr;
    QPushButton* detectMicrophones_ = nullptr;
    QCheckBox* playSounds_ = nullptr;
    QCheckBox* pauseMedia_ = nullptr;
    QCheckBox* ignoreOtherSpeakers_ = nullptr;
    QWidget* pastingList_ = nullptr;
    QLabel* noPastingApps_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QWidget* testBusy_ = nullptr;
    QLabel* testDot_ = nullptr;
    QWidget* testSpinner_ = nullptr;
    QLabel* testStatus_ = nullptr;
    QLabel* testResult_ = nullptr;
    QList<QAbstractButton*> themeSegments_;
    QList<ThemeSwatch*> themeSwatches_;
    QCheckBox* launchAtLogin_ = nullptr;
    QLabel* launchAtLoginError_ = nullptr;
};
