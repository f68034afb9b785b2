// The Meeting Transcript page over an application object of fakes, driven with the real pointer
// and keyboard: the meeting switches, the calendar card over a calendar service of the test's
// own, the archive folder, the summary prompt's reset and the cloud key over a fake keyring.
#include "Support/BackgroundWork.h"
#include "UI/SettingsWindow/SettingsViewMeetings.h"

#include "App/AppStateTestRig.h"
#include "App/MeetingRoad.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Calendar/GoogleCalendarService.h"
#include "Meeting/MeetingDetector.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/KeychainHelper.h"
#include "Platform/Linux/LinuxPermissionProbe.h"
#include "Platform/Linux/SecretServiceStore.h"
#include "Support/AppIdentity.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/SettingsCard.h"
#include "UI/ThemeColors.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakePermissionProbe.h"
#include "support/PrivateSessionBus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Keys = AppSettings::Keys;

class MeetingsPageRig : public appstatetest::AppStateRig {
protected:
    ~MeetingsPageRig() override
    {
        close();
        DesktopPlatform::install({});
    }

    // A calendar service on the test's preferences and keyring; `configured` gives it an OAuth client.
    GoogleCalendarService& makeCalendar(bool configured)
    {
        GoogleCalendarService::Environment environment;
        environment.clientID = configured
            ? QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com")
            : QString();
        environment.clientSecret = configured ? QStringLiteral("GOCSPX-abcdefghijklmnop-qrstuvwxyz0") : QString();
        environment.authorizationHost = QUrl(QStringLiteral("http://127.0.0.1:9"));
        environment.tokenHost = environment.authorizationHost;
        environment.calendarHost = environment.authorizationHost;
        environment.defaults = standard;
        environment.now = [this] { return clock; };
        environment.openUrl = [this](const QUrl& address) {
            browserCalls << address;
            return browserOpens;
        };
        environment.randomBytes = [](qsizetype count) -> std::optional<QByteArray> { return QByteArray(count, 'r'); };
        calendar = std::make_unique<GoogleCalendarService>(environment);
        return *calendar;
    }

    ::SettingsViewMeetings& open()
    {
        if (!appState) {
            build();
        }
        if (!calendar) {
            makeCalendar(true);
        }
        SettingsViewState::Environment stateEnvironment;
        stateEnvironment.timers = std::make_shared<FakeMeetingTimerSource>();
        state = std::make_unique<SettingsViewState>(SettingsSection::meetingTranscript, stateEnvironment);
        ::SettingsViewMeetings::Environment environment;
        environment.calendar = calendar.get();
        if (folderToChoose) {
            environment.chooseFolder = [this](QWidget*, std::function<void(const QString&)> chosen) {
                ++folderRequests;
                chosen(*folderToChoose);
            };
        }
        environment.setupMeetingDetector = [this] {
            ++detectorSetups;
            appState->meeting().setupMeetingDetector();
        };
        environment.refreshMeetingWindowPresentation = [this] {
            ++presentationRefreshes;
            appState->meeting().refreshMeetingTranscriptWindowPresentation();
        };
        page = new ::SettingsViewMeetings(SettingsWindowServices::of(*appState), *state, environment);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        scroll->setMinimumHeight(700);
        window = std::make_unique<LabViewTestWindow>(scroll, 760);
        EXPECT_TRUE(window->isReady());
        settle();
        return *page;
    }

    void close()
    {
        window.reset();
        state.reset();
        settle();
        calendar.reset();
    }

    // The keyring's work answered: the page's own queue and the calendar's work on the thread pool.
    void settle()
    {
        if (window && page) {
            page->waitForKeyringCalls();
        }
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }

    void click(QWidget* widget)
    {
        scroll->ensureWidgetVisible(widget, 20, 20);
        drainEvents();
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(QPoint(std::min(widget->width() / 2, 40), widget->height() / 2)));
    }

    void storeCloudKey(const QByteArray& value)
    {
        secrets->items[{ AppIdentity::bundleIdentifier(), Keys::claudeAPIKey }] = value;
    }
    std::optional<QByteArray> storedCloudKey() const
    {
        const auto items = secrets->itemsSnapshot();
        const auto found = items.find({ AppIdentity::bundleIdentifier(), Keys::claudeAPIKey });
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }
    // The keyring calls made for `account` on the main thread, where the keyring's wait would
    // freeze the window.
    int mainThreadKeyringCalls(const QString& account) const
    {
        int calls = 0;
        for (const auto& call : secrets->callsSnapshot()) {
            calls += call.account == account && call.thread == mainThread;
        }
        return calls;
    }
    int cloudKeyReads() const
    {
        int reads = 0;
        for (const auto& call : secrets->callsSnapshot()) {
            reads += call.operation == FakeSecretStore::Operation::copy && call.account == Keys::claudeAPIKey;
        }
        return reads;
    }

    const Qt::HANDLE mainThread = QThread::currentThreadId();
    XTestKeyboard keys;
    std::unique_ptr<GoogleCalendarService> calendar;
    QList<QUrl> browserCalls;
    bool browserOpens = true;
    std::optional<QString> folderToChoose;
    int folderRequests = 0;
    int detectorSetups = 0;
    int presentationRefreshes = 0;
    std::unique_ptr<SettingsViewState> state;
    ::SettingsViewMeetings* page = nullptr;
    QScrollArea* scroll = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
};

using SettingsViewMeetings = MeetingsPageRig;

QColor lineColor(QWidget* line)
{
    return line->palette().color(QPalette::WindowText);
}

// Counts the Show events of every widget of one object name, application-wide, while it lives.
class ShowCounter : public QObject {
public:
    ShowCounter(QString objectName, int& shows)
        : objectName_(std::move(objectName))
        , shows_(shows)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == objectName_) {
            ++shows_;
        }
        return false;
    }

private:
    QString objectName_;
    int& shows_;
};

TEST_F(SettingsViewMeetings, TurningTranscriptionOffHidesTheRestAndSetsTheDetectorUpOnce)
{
    standard->set(Keys::meetingTranscriptEnabled, true);
    ::SettingsViewMeetings& shown = open();
    for (QWidget* part : std::initializer_list<QWidget*> { shown.autoDetectToggle(), shown.floatWindowToggle(),
             shown.calendarCard(), shown.storageCard(), shown.summaryPromptCard(), shown.cloudCard() }) {
        EXPECT_TRUE(part->isVisible()) << part->objectName().toStdString();
    }
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-meetings-enabled")));

    click(shown.enableTranscriptionToggle());
    ASSERT_TRUE(spinUntil([&] { return !shown.enableTranscriptionToggle()->isChecked(); }));
    EXPECT_FALSE(standard->boolValue(Keys::meetingTranscriptEnabled));
    EXPECT_EQ(detectorSetups, 1);
    EXPECT_FALSE(appState->meetingDetector().isRunning());
    for (QWidget* part :
        std::initializer_list<QWidget*> { shown.autoDetectToggle(), shown.floatWindowToggle(), shown.calendarCard(),
            shown.storageCard(), shown.summaryPromptCard(), shown.cloudCard(), shown.permissionsCard() }) {
        EXPECT_FALSE(part->isVisible()) << part->objectName().toStdString();
    }
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-meetings-disabled")));

    click(shown.enableTranscriptionToggle());
    ASSERT_TRUE(spinUntil([&] { return shown.floatWindowToggle()->isVisible(); }));
    EXPECT_EQ(detectorSetups, 2);
    ASSERT_TRUE(shown.floatWindowToggle()->isChecked());
    click(shown.floatWindowToggle());
    ASSERT_TRUE(spinUntil([&] { return presentationRefreshes == 1; }));
    EXPECT_FALSE(standard->boolValue(Keys::meetingWindowFloatsWhileRecording));
    EXPECT_EQ(detectorSetups, 2) << "the float switch leaves the detector alone";
    click(shown.autoDetectToggle());
    ASSERT_TRUE(spinUntil([&] { return detectorSetups == 3; }));
    EXPECT_FALSE(standard->boolValue(Keys::meetingAutoDetectEnabled));
}

TEST_F(SettingsViewMeetings, TheCalendarCardFollowsTheService)
{
    standard->set(Keys::meetingTranscriptEnabled, true);
    {
        SCOPED_TRACE("not configured");
        makeCalendar(false);
        ::SettingsViewMeetings& shown = open();
        EXPECT_TRUE(shown.calendarSignedOut()->isVisible());
        EXPECT_TRUE(shown.calendarNotConfiguredLine()->isVisible());
        EXPECT_EQ(shown.calendarNotConfiguredLine()->text(),
            QStringLiteral("Google Calendar OAuth is not configured in this build."));
        EXPECT_EQ(lineColor(shown.calendarNotConfiguredLine()), ThemeColors::systemOrange());
        EXPECT_FALSE(shown.calendarConnectButton()->isEnabled());
        EXPECT_EQ(shown.calendarConnectButton()->text(), QStringLiteral("Connect Google Calendar"));
        close();
    }
    {
        SCOPED_TRACE("a sign-in whose browser does not open");
        makeCalendar(true);
        browserOpens = false;
        ::SettingsViewMeetings& shown = open();
        EXPECT_FALSE(shown.calendarNotConfiguredLine()->isVisible());
        EXPECT_FALSE(shown.calendarAuthErrorLine()->isVisible());
        click(shown.calendarConnectButton());
        ASSERT_TRUE(spinUntil([&] { return shown.calendarAuthErrorLine()->isVisible(); }));
        EXPECT_EQ(shown.calendarAuthErrorLine()->text(), QStringLiteral("Could not open the Google sign-in page."));
        EXPECT_EQ(lineColor(shown.calendarAuthErrorLine()), ThemeColors::systemOrange());
        close();
    }
    {
        SCOPED_TRACE("a sign-in waiting for the browser");
        makeCalendar(true);
        browserOpens = true;
        ::SettingsViewMeetings& shown = open();
        const qsizetype before = browserCalls.size();
        click(shown.calendarConnectButton());
        ASSERT_TRUE(spinUntil([&] { return shown.calendarLoading()->isVisible(); }));
        EXPECT_EQ(browserCalls.size(), before + 1);
        EXPECT_FALSE(shown.calendarSignedOut()->isVisible());
        EXPECT_EQ(shown.calendarLoading()->findChild<QLabel*>(QStringLiteral("calendarConnectingLabel"))->text(),
            QStringLiteral("Connecting..."));
        EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-meetings-calendar-connecting")));
        close();
    }
    {
        SCOPED_TRACE("signed in");
        secrets->items[{ AppIdentity::bundleIdentifier(), GoogleCalendarService::Keys::refreshToken }] = "refresh";
        makeCalendar(true);
        ::SettingsViewMeetings& shown = open();
        ASSERT_TRUE(spinUntil([&] { return shown.calendarSignedIn()->isVisible(); }))
            << "showing the page reads the stored connection";
        EXPECT_EQ(mainThreadKeyringCalls(GoogleCalendarService::Keys::refreshToken), 0)
            << "and reads it off the main thread";
        EXPECT_EQ(shown.calendarSignedIn()->findChild<QLabel*>(QStringLiteral("calendarConnectedLabel"))->text(),
            QStringLiteral("Connected to Google Calendar"));
        EXPECT_FALSE(shown.calendarSignedOut()->isVisible());
        EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-meetings-calendar-connected")));
        click(shown.calendarDisconnectButton());
        ASSERT_TRUE(spinUntil([&] { return shown.calendarSignedOut()->isVisible(); }));
        EXPECT_FALSE(calendar->isSignedIn());
        EXPECT_FALSE(standard->boolValue(GoogleCalendarService::Keys::connected));
    }
}

TEST_F(SettingsViewMeetings, AChosenFolderIsStoredAndShown)
{
    standard->set(Keys::meetingTranscriptEnabled, true);
    const QString folder
        = home.path() + QStringLiteral("/a rather long folder name for the archive/of every meeting/we ever had");
    ASSERT_TRUE(QDir().mkpath(folder));
    folderToChoose = folder;
    ::SettingsViewMeetings& shown = open();
    EXPECT_EQ(shown.saveDirectoryLabel()->text(), MeetingTranscriptSettings::defaultSaveDirectory());
    click(shown.chooseFolderButton());
    ASSERT_TRUE(spinUntil([&] { return shown.saveDirectoryLabel()->text() == folder; }));
    EXPECT_EQ(folderRequests, 1);
    EXPECT_EQ(MeetingTranscriptSettings::loadSaveDirectory(), std::optional(folder));
    EXPECT_EQ(MeetingTranscriptSettings::effectiveSaveDirectory(), folder);
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-meetings-folder")));
}

TEST_F(SettingsViewMeetings, TheFolderDialogAsksForAFolderAndACancelChangesNothing)
{
    standard->set(Keys::meetingTranscriptEnabled, true);
    ::SettingsViewMeetings& shown = open();
    click(shown.chooseFolderButton());
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        dialog = window->window()->findChild<QFileDialog*>(QStringLiteral("meetingFolderChooser"));
        return dialog != nullptr && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose where to save Vornt Saffel meetings and 2vo Vorez files"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Select Folder"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(spinUntil([&] { return dialog->isActiveWindow(); }));
    const QPointer<QFileDialog> shownDialog(dialog);
    keys.tapKeysym(XK_Escape);
    ASSERT_TRUE(spinUntil([&] { return shownDialog.isNull() || !shownDialog->isVisible(); }));
    EXPECT_FALSE(MeetingTranscriptSettings::loadSaveDirectory().has_value());
    EXPECT_EQ(shown.saveDirectoryLabel()->text(), MeetingTranscriptSettings::defaultSaveDirectory());
}

TEST_F(SettingsViewMeetings, ResetToDefaultStoresTheDefaultSummaryPrompt)
{
    standard->set(Keys::meetingTranscriptEnabled, true);
    build();
    appState->settings().setMeetingSummaryPrompt(QStringLiteral("Only list the decisions."));
    ::SettingsViewMeetings& shown = open();
    EXPECT_EQ(shown.summaryPromptEditor()->text(), QStringLiteral("Only list the decisions."));
    // a monospaced 12 editor, 100 high, 4 inside a frame of radius 6
    const QPlainTextEdit* editor = shown.summaryPromptEditor()->editor();
    EXPECT_EQ(editor->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(editor->font().pixelSize(), 12);
    EXPECT_EQ(editor->height(), 100);
    EXPECT_EQ(shown.summaryPromptEditor()->padding(), 4);
    EXPECT_EQ(shown.summaryPromptEditor()->height(), 108);
    EXPECT_DOUBLE_EQ(shown.summaryPromptEditor()->cornerRadius(), 6);
    click(shown.resetSummaryPromptButton());
    ASSERT_TRUE(
        spinUntil([&] { return shown.summaryPromptEditor()->text() == AppSettings::defaultMeetingSummaryPrompt; }));
    EXPECT_EQ(standard->string(Keys::meetingSummaryPrompt), AppSettings::defaultMeetingSummaryPrompt);
}

TEST_F(SettingsViewMeetings, TheCloudKeyIsLoadedOnceSavedAndCleared)
{
    ASSERT_TRUE(keys.isAvailable());
    standard->set(Keys::meetingTranscriptEnabled, true);
    storeCloudKey("sk-ant-old");
    ::SettingsViewMeetings& shown = open();
    QLineEdit* field = shown.cloudKeyField();
    QPushButton* save = shown.cloudKeySaveButton();
    QPushButton* clear = shown.cloudKeyClearButton();
    EXPECT_EQ(field->text(), QStringLiteral("sk-ant-old"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(save->text(), QStringLiteral("Saved"));
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_EQ(cloudKeyReads(), 1);
    for (const auto& call : secrets->callsSnapshot()) {
        if (call.account == Keys::claudeAPIKey) {
            EXPECT_FALSE(call.allowUserInteraction) << "the keyring never prompts from this page";
        }
    }

    // shown again in the same life (as when the settings switch pages): no second read
    page->hide();
    drainEvents();
    page->show();
    settle();
    EXPECT_EQ(cloudKeyReads(), 1);

    scroll->ensureWidgetVisible(field, 20, 20);
    ASSERT_TRUE(clickIntoField(field));
    keys.typeText("x");
    ASSERT_TRUE(spinUntil([&] { return save->text() == QStringLiteral("Save"); }));
    click(save);
    settle();
    ASSERT_TRUE(spinUntil([&] { return save->text() == QStringLiteral("Saved"); }));
    EXPECT_EQ(storedCloudKey(), QByteArray("sk-ant-oldx"));

    // emptied by hand: both disabled, the stored key stays
    ASSERT_TRUE(clickIntoField(field));
    keys.tapKeysym(XK_End);
    for (qsizetype i = field->text().size(); i > 0; --i) {
        keys.tapKeysym(XK_BackSpace);
    }
    ASSERT_TRUE(spinUntil([&] { return field->text().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return !clear->isEnabled(); }));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    EXPECT_EQ(storedCloudKey(), QByteArray("sk-ant-oldx"));

    keys.typeText("y");
    ASSERT_TRUE(spinUntil([&] { return clear->isEnabled(); }));
    click(clear);
    settle();
    ASSERT_TRUE(spinUntil([&] { return field->text().isEmpty(); }));
    EXPECT_FALSE(storedCloudKey().has_value());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_FALSE(shown.cloudKeyErrorLine()->isVisible());
    EXPECT_EQ(mainThreadKeyringCalls(Keys::claudeAPIKey), 0) << "the keyring's waits stay off the window's thread";
}

TEST_F(SettingsViewMeetings, ASaveAndAClearPressedTogetherReachTheKeyringInThatOrder)
{
    ASSERT_TRUE(keys.isAvailable());
    standard->set(Keys::meetingTranscriptEnabled, true);
    storeCloudKey("sk-ant-old");
    ::SettingsViewMeetings& shown = open();
    QLineEdit* field = shown.cloudKeyField();
    scroll->ensureWidgetVisible(field, 20, 20);
    ASSERT_TRUE(clickIntoField(field));
    keys.typeText("x");
    ASSERT_TRUE(spinUntil([&] { return shown.cloudKeySaveButton()->text() == QStringLiteral("Save"); }));

    // the keyring answers the Save slowly; Clear is pressed meanwhile
    QSemaphore held;
    QSemaphore release;
    secrets->beforeOperation = [&](FakeSecretStore::Operation operation) {
        if (operation == FakeSecretStore::Operation::update) {
            held.release();
            release.acquire();
        }
    };
    // whatever happens below, the held call goes on before the semaphores go
    const auto unblock = qScopeGuard([&] {
        release.release(1000);
        BackgroundWork::pool()->waitForDone();
        secrets->beforeOperation = {};
    });
    click(shown.cloudKeySaveButton());
    ASSERT_TRUE(spinUntil([&] { return held.available() > 0; }));
    ASSERT_TRUE(shown.cloudKeyClearButton()->isEnabled());
    click(shown.cloudKeyClearButton());
    xtestpointer::pumpEvents(300);
    for (const auto& call : secrets->callsSnapshot()) {
        EXPECT_NE(call.operation, FakeSecretStore::Operation::remove) << "Clear waits for the Save before it";
    }
    release.release(1000);
    settle();

    ASSERT_TRUE(spinUntil([&] { return field->text().isEmpty(); }));
    EXPECT_FALSE(storedCloudKey().has_value()) << "the later Clear wins";
    EXPECT_FALSE(shown.cloudKeySaveButton()->isEnabled());
    EXPECT_FALSE(shown.cloudKeyClearButton()->isEnabled());
    EXPECT_FALSE(shown.cloudKeyErrorLine()->isVisible());
}

TEST_F(SettingsViewMeetings, AKeyringThatRefusesTheCloudKeyIsNotShownAsSuccess)
{
    ASSERT_TRUE(keys.isAvailable());
    standard->set(Keys::meetingTranscriptEnabled, true);
    storeCloudKey("sk-ant-old");
    ::SettingsViewMeetings& shown = open();
    QLineEdit* field = shown.cloudKeyField();
    secrets->scripted[FakeSecretStore::Operation::update] = SecretStore::Status::failure;
    secrets->scripted[FakeSecretStore::Operation::add] = SecretStore::Status::failure;
    secrets->scripted[FakeSecretStore::Operation::remove] = SecretStore::Status::failure;

    scroll->ensureWidgetVisible(field, 20, 20);
    ASSERT_TRUE(clickIntoField(field));
    keys.typeText("z");
    ASSERT_TRUE(spinUntil([&] { return shown.cloudKeySaveButton()->text() == QStringLiteral("Save"); }));
    click(shown.cloudKeySaveButton());
    settle();
    ASSERT_TRUE(spinUntil([&] { return shown.cloudKeyErrorLine()->isVisible(); }));
    EXPECT_EQ(
        shown.cloudKeyErrorLine()->text(), QStringLiteral("The key was not saved: The keyring refused to store it."));
    EXPECT_EQ(lineColor(shown.cloudKeyErrorLine()), QColor(Qt::red));
    EXPECT_EQ(shown.cloudKeySaveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(shown.cloudKeyClearButton()->isEnabled());
    EXPECT_EQ(storedCloudKey(), QByteArray("sk-ant-old"));
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-meetings-cloud-key-refused")));

    click(shown.cloudKeyClearButton());
    settle();
    ASSERT_TRUE(spinUntil([&] {
        return shown.cloudKeyErrorLine()->text() == QStringLiteral("Could not remove the key from the system keyring.");
    }));
    EXPECT_EQ(field->text(), QStringLiteral("sk-ant-oldz")) << "the field stays for another try";
    EXPECT_TRUE(shown.cloudKeyClearButton()->isEnabled());
    EXPECT_EQ(storedCloudKey(), QByteArray("sk-ant-old"));

    // the keyring back: Clear works and the line goes
    secrets->scripted.clear();
    click(shown.cloudKeyClearButton());
    settle();
    ASSERT_TRUE(spinUntil([&] { return field->text().isEmpty(); }));
    EXPECT_FALSE(shown.cloudKeyErrorLine()->isVisible());
    EXPECT_FALSE(storedCloudKey().has_value());
}

// No keyring daemon on the session bus: the real Secret Service store over a bus without one.
TEST_F(SettingsViewMeetings, WithoutASecretServiceTheWindowSaysTheKeyWasNotSavedAndWhy)
{
    ASSERT_TRUE(keys.isAvailable());
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address);
    const auto restoreBus = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus); });
    standard->set(Keys::meetingTranscriptEnabled, true);
    build();
    KeychainHelper::setStore(std::make_shared<SecretServiceStore>());
    DesktopPlatform::Services services;
    LinuxPermissionProbe::Options options;
    options.sessionBusAddress = QString::fromUtf8(bus.address);
    services.permissions = std::make_shared<LinuxPermissionProbe>(options);
    DesktopPlatform::install(services);
    ::SettingsViewMeetings& shown = open();
    QLineEdit* field = shown.cloudKeyField();

    scroll->ensureWidgetVisible(field, 20, 20);
    ASSERT_TRUE(clickIntoField(field));
    keys.typeText("sk-ant-never-in-the-clear");
    ASSERT_TRUE(spinUntil([&] { return shown.cloudKeySaveButton()->isEnabled(); }));
    click(shown.cloudKeySaveButton());
    settle();
    ASSERT_TRUE(spinUntil([&] { return shown.cloudKeyErrorLine()->isVisible(); }));
    EXPECT_EQ(shown.cloudKeyErrorLine()->text(),
        QStringLiteral(
            "The key was not saved: No Secret Service answers on the session bus, so API keys cannot be stored. "
            "Install and start gnome-keyring (or KeePassXC with its Secret Service integration)."));
    EXPECT_EQ(shown.cloudKeySaveButton()->text(), QStringLiteral("Save")) << "never \"Saved\"";
    EXPECT_EQ(field->text(), QStringLiteral("sk-ant-never-in-the-clear")) << "the typed key stays for another try";
    // the models sidebar reads the keyring for its "configured" line: it finds nothing
    EXPECT_FALSE(KeychainHelper::get(Keys::claudeAPIKey, false).has_value());
    // and nothing wrote the key anywhere else
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_FALSE(file.readAll().contains("sk-ant-never-in-the-clear")) << path.toStdString();
    }
    scroll->ensureWidgetVisible(shown.cloudKeyErrorLine(), 20, 20);
    drainEvents();
    EXPECT_TRUE(
        saveScreenshot(window->window()->grab(), QStringLiteral("settings-meetings-cloud-key-no-secret-service")));
    close();
    KeychainHelper::setStore(secrets);
}

TEST_F(SettingsViewMeetings, TheModelPickerStoresTheChosenModel)
{
    ASSERT_TRUE(keys.isAvailable());
    standard->set(Keys::meetingTranscriptEnabled, true);
    ::SettingsViewMeetings& shown = open();
    QComboBox* picker = shown.cloudModelPicker();
    QStringList entries;
    for (int i = 0; i < picker->count(); ++i) {
        entries << picker->itemText(i) + QLatin1Char('=') + picker->itemData(i).toString();
    }
    EXPECT_EQ(entries,
        (QStringList { QStringLiteral("Claude Opus 4.7 (best quality)=claude-opus-4-7"),
            QStringLiteral("Claude Sonnet 4.6 (balanced)=claude-sonnet-4-6"),
            QStringLiteral("Claude Haiku 4.5 (fastest)=claude-haiku-4-5") }));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Claude Sonnet 4.6 (balanced)"));
    click(picker);
    ASSERT_TRUE(spinUntil([&] { return picker->view()->isVisible(); }));
    keys.tapKeysym(XK_Down);
    keys.tapKeysym(XK_Return);
    ASSERT_TRUE(
        spinUntil([&] { return standard->string(Keys::claudeAPIModel) == QStringLiteral("claude-haiku-4-5"); }));
    EXPECT_EQ(AppSettings::claudeAPIModel(), QStringLiteral("claude-haiku-4-5"));
}

TEST_F(SettingsViewMeetings, ThePermissionsCardShowsOnlyWhileScreenCaptureIsRefused)
{
    standard->set(Keys::meetingTranscriptEnabled, true);
    auto probe = std::make_shared<FakePermissionProbe>();
    DesktopPlatform::Services services;
    services.permissions = probe;
    DesktopPlatform::install(services);
    ::SettingsViewMeetings& shown = open();
    EXPECT_FALSE(shown.permissionsCard()->isVisible()) << "nothing read yet: no card";
    state->refreshScreenRecordingPermission();
    settle();
    ASSERT_FALSE(state->hasScreenRecordingPermission());
    EXPECT_TRUE(shown.permissionsCard()->isVisible());
    EXPECT_EQ(shown.grantScreenRecordingButton()->text(), QStringLiteral("Check Window Capture Again"));

    // granted (as on X11): the next reading takes the card away
    probe->screenCapture = true;
    click(shown.grantScreenRecordingButton());
    settle();
    ASSERT_TRUE(spinUntil([&] { return !shown.permissionsCard()->isVisible(); }));
    EXPECT_TRUE(state->hasScreenRecordingPermission());
}

TEST_F(SettingsViewMeetings, OnTheXServerThePermissionsCardNeverShows)
{
    standard->set(Keys::meetingTranscriptEnabled, true);
    DesktopPlatform::Services services;
    services.permissions = std::make_shared<LinuxPermissionProbe>();
    DesktopPlatform::install(services);
    // every time the card would come on screen, from the window's first showing on
    int cardShows = 0;
    ShowCounter counter(QStringLiteral("meetingPermissionsCard"), cardShows);
    ::SettingsViewMeetings& shown = open();
    state->appear();
    ASSERT_TRUE(spinUntil([&] { return state->hasReadScreenRecordingPermission(); }));
    settle();
    EXPECT_TRUE(state->hasScreenRecordingPermission()) << "the X server lets the root window be read";
    EXPECT_TRUE(shown.cloudCard()->isVisible());
    EXPECT_FALSE(shown.permissionsCard()->isVisible());
    EXPECT_EQ(cardShows, 0);
    state->disappear();
}

} // namespace
