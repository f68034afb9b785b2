#pragma once
#include "App/SettingsWindow/SettingsWindowServices.h"

#include <QFuture>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class BorderedTextEditor;
class ElidedLabel;
class GoogleCalendarService;
class QCheckBox;
class QComboBox;
class QLabel;
class SerialQueue;
class QLineEdit;
class QPushButton;
class SettingsCard;
class SettingsViewState;

// The Meeting Transcript page of the settings window: the "Experimental" badge, the meeting
// switches (transcription, call detection, the floating window), and while transcription is on
// the Google Calendar connection, the archive folder, the summary prompt, the cloud model with
// its API key, and the screen-recording request once a reading found capture refused.
//
// The calendar card follows the calendar service's published state; its buttons only start the
// service's sign-in and sign-out. The cloud key field is the page's own: the stored key is read
// once per page life, the first time the page is shown, and Save and Clear write the keyring
// without prompting. The keyring blocks, so those calls run on the thread pool, one after the
// other in the order they were made, and their answers come back on the main thread; a failed
// write or delete keeps the field as it was and says so in red. Main thread.
class SettingsViewMeetings : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        // The calendar connection; GoogleCalendarService::shared() when none (value-initialized: none).
        GoogleCalendarService* calendar;
        // Asks the user for a folder and calls back with it, or not at all when cancelled; a
        // window-modal folder dialog when empty.
        std::function<void(QWidget* parent, std::function<void(const QString& folder)> chosen)> chooseFolder;
        // Opens an address in the desktop's browser; QDesktopServices::openUrl when empty.
        std::function<bool(const QUrl&)> openUrl;
        // The effects of the switches; the services' setupMeetingDetector and
        // refreshMeetingTranscriptWindowPresentation when empty.
        std::function<void()> setupMeetingDetector;
        std::function<void()> refreshMeetingWindowPresentation;
    };

    SettingsViewMeetings(SettingsWindowServices services, SettingsViewState& state, Environment environment = {},
        QWidget* parent = nullptr);

    ~SettingsViewMeetings() override;

    // Waits until the keyring calls asked so far have run (their answers still come back on a
    // later turn of the main thread). For tests.
    void waitForKeyringCalls();

    // The folder dialog's message and confirm button.
    static QString folderChooserMessage();
    static QString folderChooserAcceptLabel();

    // The cloud key field's rules: the button reads "Saved" while the field holds what is stored,
    // else "Save", and is enabled while the field is not empty; Clear is enabled while the field
    // is not empty or what is stored is shown.
    static QString saveButtonTitle(bool saved);
    static bool isSaveEnabled(const QString& input);
    static bool isClearEnabled(const QString& input, bool saved);
    // The red lines of a failed Save and a failed Clear.
    // "The key was not saved: " and why.
    static QString saveFailureText(const QString& reason);
    static QString clearFailureText();

    QCheckBox* enableTranscriptionToggle() const { return enableTranscription_; }
    QCheckBox* autoDetectToggle() const { return autoDetect_; }
    QCheckBox* floatWindowToggle() const { return floatWindow_; }
    QWidget* enabledOnlyToggles() const { return enabledOnly_; }

    SettingsCard* calendarCard() const { return calendarCard_; }
    QWidget* calendarSignedIn() const { return calendarSignedIn_; }
    QPushButton* calendarDisconnectButton() const { return calendarDisconnect_; }
    QWidget* calendarLoading() const { return calendarLoading_; }
    QWidget* calendarSignedOut() const { return calendarSignedOut_; }
    QLabel* calendarNotConfiguredLine() const { return calendarNotConfigured_; }
    QLabel* calendarAuthErrorLine() const { return calendarAuthError_; }
    QPushButton* calendarConnectButton() const { return calendarConnect_; }

    SettingsCard* storageCard() const { return storageCard_; }
    ElidedLabel* saveDirectoryLabel() const { return saveDirectory_; }
    QPushButton* chooseFolderButton() const { return chooseFolder_; }

    SettingsCard* summaryPromptCard() const { return summaryCard_; }
    BorderedTextEditor* summaryPromptEditor() const { return summaryEditor_; }
    QPushButton* resetSummaryPromptButton() const { return resetSummary_; }

    SettingsCard* cloudCard() const { return cloudCard_; }
    QComboBox* cloudModelPicker() const { return cloudModel_; }
    QLineEdit* cloudKeyField() const { return cloudKey_; }
    QPushButton* cloudKeySaveButton() const { return cloudSave_; }
    QPushButton* cloudKeyClearButton() const { return cloudClear_; }
    QLabel* cloudKeyErrorLine() const { return cloudError_; }
    bool isCloudKeySaved() const { return cloudKeySaved_; }
    bool didLoadCloudKey() const { return didLoadCloudKey_; }

    SettingsCard* permissionsCard() const { return permissionsCard_; }
    QPushButton* grantScreenRecordingButton() const { return grantScreenRecording_; }

    // The folder shown: the chosen one, or the default archive folder.
    QString shownSaveDirectory() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildMeetingCard();
    void buildCalendarCard();
    void buildStorageCard();
    void buildSummaryCard();
    void buildCloudCard();
    void buildPermissionsCard();

    void chooseFolder();
    // Runs a keyring call on the page's keyring queue, one at a time in the order asked, so a Save
    // and a Clear pressed in quick succession reach the keyring in that order.
    template <class T> QFuture<T> onKeyringQueue(std::function<T()> call);
    void loadCloudKeyOnce();
    void saveCloudKey();
    void clearCloudKey();

    void refresh();
    void showCalendar();
    void showCloudKey();

    SettingsWindowServices services_;
    SettingsViewState& state_;
    Environment env_;
    GoogleCalendarService* calendar_ = nullptr;

    std::optional<QString> meetingDirectory_;
    bool cloudKeySaved_ = false;
    bool didLoadCloudKey_ = false;
    std::optional<QString> cloudErrorText_;
    // The user typed in the key field before the first load answered: the load leaves it alone.
    bool cloudKeyEditedBeforeLoad_ = false;

    QCheckBox* enableTranscription_ = nullptr;
    QWidget* enabledOnly_ = nullptr;
    QCheckBox* autoDetect_ = nullptr;
    QCheckBox* floatWindow_ = nullptr;
    QWidget* enabledCards_ = nullptr;

    SettingsCard* calendarCard_ = nullptr;
    QWidget* calendarSignedIn_ = nullptr;
    QPushButton* calendarDisconnect_ = nullptr;
    QWidget* calendarLoading_ = nullptr;
    QWidget* calendarSignedOut_ = nullptr;
    QLabel* calendarNotConfigured_ = nullptr;
    QLabel* calendarAuthError_ = nullptr;
    QPushButton* calendarConnect_ = nullptr;

    SettingsCard* storageCard_ = nullptr;
    ElidedLabel* saveDirectory_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;

    SettingsCard* summaryCard_ = nullptr;
    BorderedTextEditor* summaryEditor_ = nullptr;
    QPushButton* resetSummary_ = nullptr;

    SettingsCard* cloudCard_ = nullptr;
    QComboBox* cloudModel_ = nullptr;
    QLineEdit* cloudKey_ = nullptr;
    QPushButton* cloudSave_ = nullptr;
    QPushButton* cloudClear_ = nullptr;
    QLabel* cloudError_ = nullptr;

    SettingsCard* permissionsCard_ = nullptr;
    QPushButton* grantScreenRecording_ = nullptr;

    // The cloud key's load, Save and Clear (last member: it finishes its calls before the rest goes).
    std::unique_ptr<SerialQueue> keyringQueue_;
};
