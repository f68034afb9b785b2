#pragma once
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "SaffelChat/TrelloBoard.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsCard;
class ShortcutRecorderView;

// The Zazovor Orevuzo page of the settings window, four cards: the chat's switch, its hold-to-speak
// chord, the Zo API key with the screen-context switch and the connection test, and the optional
// Trello connection (app key, authorize link, token, boards and the default list). Every control
// writes through the application object at once; the key fields store each keystroke in the
// keyring and show that account's keyring failure in red under the field. Showing the page loads
// the stored keys (once per run).
//
// The connection test and the board fetches run as continuations on the main thread; the buttons
// stay enabled, so a second test may start while one runs and the last to finish is shown. A
// continuation whose page has gone does nothing. Main thread.
class SettingsViewSaffelChat : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        // Opens an address in the desktop's browser; QDesktopServices::openUrl when empty.
        std::function<bool(const QUrl&)> openUrl;
    };

    SettingsViewSaffelChat(SettingsWindowServices services, Environment environment = {}, QWidget* parent = nullptr);

    // The chord recorder's title and the note under it: the chord toggles the recording (one press
    // starts it, the next stops it), it is not held.
    static QString recorderTitle();
    static QString shortcutNote();
    // The prompt of the connection test.
    static QString connectionTestPrompt();
    // What a finished test that got `reply` says: "Connected! Response: " and the reply's first
    // 100 characters, or "Connected but got empty response.".
    static QString connectionTestSuccessText(const QString& reply);
    // "Failed: " and the failure's description (the chat backend's own texts, else the platform's).
    static QString connectionTestFailureText(const std::exception_ptr& error);
    // A result line is green when it begins "Connected", else red.
    static bool isSuccessfulTestResult(const QString& text);
    // Trello's authorize page for the app key, exactly as stored (not percent-encoded); none when
    // that does not make a valid address (a key with a space, say).
    static std::optional<QUrl> trelloAuthorizeUrl(const QString& appKey);
    // The default-list choices: "Auto (first list)" with the empty value, then "Board → List" with
    // the list's id for every list of every board, in order.
    static QList<std::pair<QString, QString>> defaultListChoices(const QList<TrelloBoard>& boards);
    // The line under the picker, with the number of boards and of their lists.
    static QString boardsSummary(const QList<TrelloBoard>& boards);

    QCheckBox* enableToggle() const { return enable_; }
    ShortcutRecorderView* chordRecorder() const { return recorder_; }
    QLineEdit* apiKeyField() const { return apiKey_; }
    QLabel* apiKeyErrorLine() const { return apiKeyError_; }
    QLabel* shortcutErrorLine() const { return shortcutError_; }
    QCheckBox* screenContextToggle() const { return screenContext_; }
    QPushButton* testConnectionButton() const { return testConnection_; }
    QLabel* testResultLine() const { return testResult_; }
    // The last test's message; none before a test has finished (and while one starts).
    const std::optional<QString>& testResult() const { return testResultText_; }

    SettingsCard* trelloCard() const { return trelloCard_; }
    QWidget* trelloDisconnectedPanel() const { return disconnected_; }
    QWidget* trelloConnectedPanel() const { return connected_; }
    QLineEdit* trelloAppKeyField() const { return trelloKey_; }
    QLabel* trelloAppKeyErrorLine() const { return trelloKeyError_; }
    QPushButton* connectTrelloButton() const { return connectTrello_; }
    QLineEdit* trelloTokenField() const { return trelloToken_; }
    QLabel* trelloTokenErrorLine() const { return trelloTokenError_; }
    QPushButton* refreshBoardsButton() const { return refreshBoards_; }
    QPushButton* disconnectButton() const { return disconnect_; }
    QPushButton* fetchBoardsButton() const { return fetchBoards_; }
    QWidget* defaultListBlock() const { return defaultListBlock_; }
    QComboBox* defaultListPicker() const { return defaultList_; }
    QLabel* boardsSummaryLine() const { return boardsSummary_; }

    // Starts the connection test (the button's action).
    void testConnection();
    // Fetches start from either fetch button; counted for tests.
    int fetchesStarted() const { return fetchesStarted_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void testConnectionWithKeys();
    void buildAvailability();
    void buildShortcut();
    void buildZoApi();
    void buildTrello();
    QLabel* errorLine(const QString& objectName, QWidget* parent);
    void connectTrello();
    void fetchBoards();
    void disconnectTrello();

    void refresh();
    void showSecrets();
    void showKeychainErrors();
    void showTestResult();
    void showTrello();
    void showShortcutError();

    SettingsWindowServices services_;
    Environment env_;
    std::optional<QString> testResultText_;
    int fetchesStarted_ = 0;

    QCheckBox* enable_ = nullptr;
    ShortcutRecorderView* recorder_ = nullptr;
    QLineEdit* apiKey_ = nullptr;
    QLabel* apiKeyError_ = nullptr;
    QLabel* shortcutError_ = nullptr;
    QCheckBox* screenContext_ = nullptr;
    QPushButton* testConnection_ = nullptr;
    QLabel* testResult_ = nullptr;

    SettingsCard* trelloCard_ = nullptr;
    QWidget* disconnected_ = nullptr;
    QWidget* connected_ = nullptr;
    QLineEdit* trelloKey_ = nullptr;
    QLabel* trelloKeyError_ = nullptr;
    QPushButton* connectTrello_ = nullptr;
    QLineEdit* trelloToken_ = nullptr;
    QLabel* trelloTokenError_ = nullptr;
    QPushButton* refreshBoards_ = nullptr;
    QPushButton* disconnect_ = nullptr;
    QPushButton* fetchBoards_ = nullptr;
    QWidget* defaultListBlock_ = nullptr;
    QComboBox* defaultList_ = nullptr;
    QLabel* boardsSummary_ = nullptr;
};
