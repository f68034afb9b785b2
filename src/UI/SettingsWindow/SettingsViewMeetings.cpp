#include "UI/SettingsWindow/SettingsViewMeetings.h"

#include "UI/SettingsWindow/SettingsLinkNote.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "Calendar/GoogleCalendarService.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/KeychainHelper.h"
#include "Platform/PermissionChecker.h"
#include "QA/ClaudeAPIModel.h"
#include "Support/FutureCallback.h"
#include "Support/SerialQueue.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/SettingsCard.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace {

// The Anthropic console's page of API keys.
const QString anthropicKeysAddress = QStringLiteral("https://console.anthropic.com/settings/keys");

QWidget* plainColumn(QWidget* parent, const QString& objectName, int spacing, QVBoxLayout** layout)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(objectName);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    *layout = column;
    return widget;
}

QLabel* orangeCaption(const QString& objectName, QWidget* parent)
{
    auto* line = new WrappingLabel(QString(), parent);
    line->setObjectName(objectName);
    line->setFont(SettingsFonts::caption());
    line->setWordWrap(true);
    SettingsFonts::makeColored(line, ThemeColors::systemOrange());
    return line;
}

void setLine(QLabel* line, const std::optional<QString>& text)
{
    line->setText(text.value_or(QString()));
    line->setAccessibleName(line->text());
    line->setVisible(text.has_value());
}

} // namespace

SettingsViewMeetings::SettingsViewMeetings(
    SettingsWindowServices services, SettingsViewState& state, Environment environment, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , state_(state)
    , env_(std::move(environment))
    , meetingDirectory_(MeetingTranscriptSettings::loadSaveDirectory())
    , keyringQueue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.settings-keyring")))
{
    calendar_ = env_.calendar != nullptr ? env_.calendar : &GoogleCalendarService::shared();
    if (!env_.openUrl) {
        env_.openUrl = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
    }
    if (!env_.setupMeetingDetector) {
        env_.setupMeetingDetector = [this] { services_.setupMeetingDetector(); };
    }
    if (!env_.refreshMeetingWindowPresentation) {
        env_.refreshMeetingWindowPresentation = [this] { services_.refreshMeetingTranscriptWindowPresentation(); };
    }
    if (!env_.chooseFolder) {
        env_.chooseFolder = [](QWidget* parent, std::function<void(const QString&)> chosen) {
            auto* dialog = new QFileDialog(parent->window(), folderChooserMessage());
            dialog->setObjectName(QStringLiteral("meetingFolderChooser"));
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
            dialog->setLabelText(QFileDialog::Accept, folderChooserAcceptLabel());
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(
                dialog, &QFileDialog::fileSelected, dialog, [chosen = std::move(chosen)](const QString& folder) {
                    if (!folder.isEmpty()) {
                        chosen(folder);
                    }
                });
            dialog->open();
        };
    }
    setObjectName(QStringLiteral("settingsViewMeetings"));
    setAccessibleName(QStringLiteral("Meeting Transcript"));
    build();
    connect(calendar_, &GoogleCalendarService::isSignedInChanged, this, [this] { showCalendar(); });
    connect(calendar_, &GoogleCalendarService::isLoadingChanged, this, [this] { showCalendar(); });
    connect(calendar_, &GoogleCalendarService::authErrorChanged, this, [this] { showCalendar(); });
    connect(&state_, &SettingsViewState::permissionsChanged, this, [this] { refresh(); });
    refresh();
}

// ---- Texts and rules --------------------------------------------------------------------------

QString SettingsViewMeetings::folderChooserMessage()
{
    return QStringLiteral("Choose where to save Vornt Saffel meetings and 2vo Vorez files");
}

QString SettingsViewMeetings::folderChooserAcceptLabel()
{
    return QStringLiteral("Select Folder");
}

QString SettingsViewMeetings::saveButtonTitle(bool saved)
{
    return saved ? QStringLiteral("Saved") : QStringLiteral("Save");
}

bool SettingsViewMeetings::isSaveEnabled(const QString& input)
{
    return !input.isEmpty();
}

bool SettingsViewMeetings::isClearEnabled(const QString& input, bool saved)
{
    return !input.isEmpty() || saved;
}

QString SettingsViewMeetings::saveFailureText(const QString& reason)
{
    return QStringLiteral("The key was not saved: ") + reason;
}

QString SettingsViewMeetings::clearFailureText()
{
    return QStringLiteral("Could not remove the key from the system keyring.");
}

QString SettingsViewMeetings::shownSaveDirectory() const
{
    return meetingDirectory_.value_or(MeetingTranscriptSettings::defaultSaveDirectory());
}

// ---- Building ---------------------------------------------------------------------------------

void SettingsViewMeetings::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* badge = new QWidget(this);
    badge->setObjectName(QStringLiteral("experimentalBadge"));
    badge->setAccessibleName(QStringLiteral("Experimental"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(4, 0, 4, 0);
    badgeRow->setSpacing(8);
    const QFont badgeFont = SettingsFonts::caption(QFont::Bold);
    auto* flask = new QLabel(badge);
    flask->setObjectName(QStringLiteral("experimentalBadgeSymbol"));
    flask->setPixmap(
        SymbolIcon::tinted(QStringLiteral("flask"), ThemeColors::systemOrange(), QFontMetrics(badgeFont).height()));
    badgeRow->addWidget(flask, 0, Qt::AlignVCenter);
    auto* badgeText = new QLabel(QStringLiteral("Experimental"), badge);
    badgeText->setObjectName(QStringLiteral("experimentalBadgeText"));
    badgeText->setFont(badgeFont);
    SettingsFonts::makeColored(badgeText, ThemeColors::systemOrange());
    badgeRow->addWidget(badgeText, 0, Qt::AlignVCenter);
    badgeRow->addStretch(1);
    column->addWidget(badge);

    buildMeetingCard();

    QVBoxLayout* cards = nullptr;
    enabledCards_ = plainColumn(this, QStringLiteral("meetingEnabledCards"), 24, &cards);
    column->addWidget(enabledCards_);
    buildCalendarCard();
    buildStorageCard();
    buildSummaryCard();
    buildCloudCard();
    buildPermissionsCard();
}

void SettingsViewMeetings::buildMeetingCard()
{
    auto* card = new SettingsCard(QStringLiteral("Meeting Transcription"), this);
    card->setObjectName(QStringLiteral("meetingTranscriptionCard"));
    card->contentLayout()->setSpacing(18);
    enableTranscription_ = SettingsControls::toggle(
        QStringLiteral("Enable meeting transcription"), QStringLiteral("enableMeetingTranscriptionToggle"), card);
    connect(enableTranscription_, &QCheckBox::clicked, this, [this](bool on) {
        services_.settings->setMeetingTranscriptEnabled(on);
        env_.setupMeetingDetector();
        refresh();
    });
    card->addWidget(enableTranscription_);
    card->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral(
            "When enabled, Vornt Saffel can detect video calls and offer to transcribe them locally. The other "
            "participants are recorded from the sound server's output monitor (PulseAudio)."),
        SettingsFonts::caption(), card, QStringLiteral("meetingTranscriptionNote")));

    QVBoxLayout* more = nullptr;
    enabledOnly_ = plainColumn(card, QStringLiteral("meetingEnabledToggles"), 18, &more);
    autoDetect_ = SettingsControls::toggle(
        QStringLiteral("Auto-detect meeting apps"), QStringLiteral("autoDetectMeetingAppsToggle"), enabledOnly_);
    connect(autoDetect_, &QCheckBox::clicked, this, [this](bool on) {
        services_.settings->setMeetingAutoDetectEnabled(on);
        env_.setupMeetingDetector();
    });
    more->addWidget(autoDetect_);
    more->addWidget(SettingsControls::note(QStringLiteral("Monitors for Zoom, Teams, Slack, Meet, and other call apps. "
                                                          "When detected, the saffel character will ask if you'd "
                                                          "like to transcribe."),
        SettingsFonts::caption(), enabledOnly_, QStringLiteral("autoDetectNote")));
    floatWindow_ = SettingsControls::toggle(QStringLiteral("Float the meeting window while recording"),
        QStringLiteral("floatMeetingWindowToggle"), enabledOnly_);
    connect(floatWindow_, &QCheckBox::clicked, this, [this](bool on) {
        services_.settings->setMeetingWindowFloatsWhileRecording(on);
        env_.refreshMeetingWindowPresentation();
    });
    more->addWidget(floatWindow_);
    more->addWidget(SettingsControls::note(
        QStringLiteral(
            "Keeps the current meeting window above other windows only while an active meeting is recording."),
        SettingsFonts::caption(), enabledOnly_, QStringLiteral("floatMeetingWindowNote")));
    card->addWidget(enabledOnly_);
    layout()->addWidget(card);
}

void SettingsViewMeetings::buildCalendarCard()
{
    calendarCard_ = new SettingsCard(QStringLiteral("Google Calendar"), enabledCards_);
    calendarCard_->setObjectName(QStringLiteral("googleCalendarCard"));
    calendarCard_->contentLayout()->setSpacing(12);

    QVBoxLayout* signedIn = nullptr;
    calendarSignedIn_ = plainColumn(calendarCard_, QStringLiteral("calendarSignedIn"), 12, &signedIn);
    auto* connectedRow = new QHBoxLayout;
    auto* tick = new QLabel(calendarSignedIn_);
    tick->setObjectName(QStringLiteral("calendarConnectedTick"));
    const QFont body = SettingsFonts::body();
    tick->setPixmap(SymbolIcon::tinted(
        QStringLiteral("checkmark.circle.fill"), ThemeColors::systemGreen(), QFontMetrics(body).height()));
    connectedRow->addWidget(tick, 0, Qt::AlignVCenter);
    QLabel* connectedText = SheetControls::label(
        QStringLiteral("calendarConnectedLabel"), QStringLiteral("Connected to Google Calendar"), body);
    connectedText->setParent(calendarSignedIn_);
    connectedRow->addWidget(connectedText, 0, Qt::AlignVCenter);
    connectedRow->addStretch(1);
    calendarDisconnect_
        = SheetControls::button(QStringLiteral("calendarDisconnectButton"), QStringLiteral("Disconnect"));
    calendarDisconnect_->setParent(calendarSignedIn_);
    calendarDisconnect_->setFlat(true);
    calendarDisconnect_->setFont(SettingsFonts::caption());
    SettingsFonts::makeColored(calendarDisconnect_, ThemeColors::systemRed());
    connect(calendarDisconnect_, &QPushButton::clicked, this, [this] { calendar_->signOut(); });
    connectedRow->addWidget(calendarDisconnect_, 0, Qt::AlignVCenter);
    signedIn->addLayout(connectedRow);
    signedIn->addWidget(SettingsControls::note(
        QStringLiteral(
            "Meeting titles and attendees will be auto-populated from your calendar when you start a recording."),
        SettingsFonts::caption(), calendarSignedIn_, QStringLiteral("calendarConnectedNote")));
    calendarCard_->addWidget(calendarSignedIn_);

    calendarLoading_ = new QWidget(calendarCard_);
    calendarLoading_->setObjectName(QStringLiteral("calendarLoading"));
    auto* loadingRow = new QHBoxLayout(calendarLoading_);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(8);
    loadingRow->addWidget(
        new SpinnerLabel(QStringLiteral("calendarSpinner"), 14, calendarLoading_), 0, Qt::AlignVCenter);
    QLabel* connecting = SheetControls::label(
        QStringLiteral("calendarConnectingLabel"), QStringLiteral("Connecting..."), SettingsFonts::callout());
    connecting->setParent(calendarLoading_);
    SettingsFonts::makeSecondary(connecting);
    loadingRow->addWidget(connecting, 0, Qt::AlignVCenter);
    loadingRow->addStretch(1);
    calendarCard_->addWidget(calendarLoading_);

    QVBoxLayout* signedOut = nullptr;
    calendarSignedOut_ = plainColumn(calendarCard_, QStringLiteral("calendarSignedOut"), 12, &signedOut);
    signedOut->addWidget(SettingsControls::note(
        QStringLiteral(
            "Connect Google Calendar to automatically populate meeting titles and attendees when recording."),
        SettingsFonts::caption(), calendarSignedOut_, QStringLiteral("calendarConnectNote")));
    calendarNotConfigured_ = orangeCaption(QStringLiteral("calendarNotConfigured"), calendarSignedOut_);
    signedOut->addWidget(calendarNotConfigured_);
    calendarAuthError_ = orangeCaption(QStringLiteral("calendarAuthError"), calendarSignedOut_);
    signedOut->addWidget(calendarAuthError_);
    calendarConnect_
        = SheetControls::button(QStringLiteral("calendarConnectButton"), QStringLiteral("Connect Google Calendar"));
    calendarConnect_->setParent(calendarSignedOut_);
    SheetControls::makeProminent(calendarConnect_, ThemeColors::systemOrange());
    connect(calendarConnect_, &QPushButton::clicked, this, [this] { calendar_->signIn(); });
    signedOut->addWidget(calendarConnect_, 0, Qt::AlignLeft);
    calendarCard_->addWidget(calendarSignedOut_);
    enabledCards_->layout()->addWidget(calendarCard_);
}

void SettingsViewMeetings::buildStorageCard()
{
    storageCard_ = new SettingsCard(QStringLiteral("Transcript Storage"), enabledCards_);
    storageCard_->setObjectName(QStringLiteral("transcriptStorageCard"));
    storageCard_->contentLayout()->setSpacing(12);
    auto* row = new QHBoxLayout;
    QLabel* title = SheetControls::label(
        QStringLiteral("saveDirectoryTitle"), QStringLiteral("Save directory:"), SettingsFonts::body());
    title->setParent(storageCard_);
    row->addWidget(title, 0, Qt::AlignVCenter);
    saveDirectory_ = new ElidedLabel(QStringLiteral("saveDirectoryPath"), Qt::ElideMiddle, storageCard_);
    saveDirectory_->setFont(SettingsFonts::caption());
    SettingsFonts::makeSecondary(saveDirectory_);
    row->addWidget(saveDirectory_, 1, Qt::AlignVCenter);
    chooseFolder_ = SheetControls::button(QStringLiteral("chooseSaveDirectoryButton"), QStringLiteral("Choose..."));
    chooseFolder_->setParent(storageCard_);
    connect(chooseFolder_, &QPushButton::clicked, this, [this] { chooseFolder(); });
    row->addWidget(chooseFolder_, 0, Qt::AlignVCenter);
    storageCard_->contentLayout()->addLayout(row);
    storageCard_->contentLayout()->addWidget(
        SettingsControls::note(QStringLiteral("Meetings are saved as Markdown files organized in date folders. "
                                              "Generated 2vo Vorez files are saved under the same "
                                              "folder in wikis/."),
            SettingsFonts::caption(), storageCard_, QStringLiteral("transcriptStorageNote")));
    enabledCards_->layout()->addWidget(storageCard_);
}

void SettingsViewMeetings::buildSummaryCard()
{
    summaryCard_ = new SettingsCard(QStringLiteral("Summary Prompt"), enabledCards_);
    summaryCard_->setObjectName(QStringLiteral("summaryPromptCard"));
    summaryCard_->contentLayout()->setSpacing(12);
    summaryCard_->contentLayout()->addWidget(
        SettingsControls::note(QStringLiteral("This prompt is used to generate a summary after a meeting ends. The "
                                              "transcript is sent to your local cleanup model."),
            SettingsFonts::caption(), summaryCard_, QStringLiteral("summaryPromptNote")));
    summaryEditor_ = new BorderedTextEditor(100, 100, true, summaryCard_);
    summaryEditor_->setFrame(4, 6);
    summaryEditor_->setObjectName(QStringLiteral("summaryPromptEditor"));
    summaryEditor_->setAccessibleName(QStringLiteral("Summary Prompt"));
    QFont mono = summaryEditor_->editor()->font();
    mono.setPixelSize(12);
    summaryEditor_->editor()->setFont(mono);
    summaryEditor_->setText(services_.settings->meetingSummaryPrompt());
    connect(summaryEditor_, &BorderedTextEditor::textEdited, this,
        [this](const QString& text) { services_.settings->setMeetingSummaryPrompt(text); });
    summaryCard_->contentLayout()->addWidget(summaryEditor_);
    auto* resetRow = new QHBoxLayout;
    resetSummary_
        = SheetControls::button(QStringLiteral("resetSummaryPromptButton"), QStringLiteral("Reset to Default"));
    resetSummary_->setParent(summaryCard_);
    resetSummary_->setFont(SettingsFonts::caption());
    connect(resetSummary_, &QPushButton::clicked, this, [this] {
        services_.settings->setMeetingSummaryPrompt(AppSettings::defaultMeetingSummaryPrompt);
        summaryEditor_->setText(AppSettings::defaultMeetingSummaryPrompt);
    });
    resetRow->addWidget(resetSummary_);
    resetRow->addStretch(1);
    summaryCard_->contentLayout()->addLayout(resetRow);
    enabledCards_->layout()->addWidget(summaryCard_);
}

void SettingsViewMeetings::buildCloudCard()
{
    cloudCard_ = new SettingsCard(QStringLiteral("Cloud API (optional)"), enabledCards_);
    cloudCard_->setObjectName(QStringLiteral("crossMeetingQACard"));
    cloudCard_->contentLayout()->setSpacing(14);
    cloudCard_->contentLayout()->addWidget(
        SettingsControls::note(QStringLiteral("2vo Vorez Q&A now runs locally. This Claude key is kept for optional "
                                              "cloud-backed legacy indexing and experiments."),
            SettingsFonts::caption(), cloudCard_, QStringLiteral("cloudApiNote")));

    auto* modelRow = new QHBoxLayout;
    QLabel* modelLabel
        = SheetControls::label(QStringLiteral("cloudModelLabel"), QStringLiteral("Model"), SettingsFonts::body());
    modelLabel->setParent(cloudCard_);
    modelRow->addWidget(modelLabel, 0, Qt::AlignVCenter);
    cloudModel_ = new QComboBox(cloudCard_);
    cloudModel_->setObjectName(QStringLiteral("cloudModelPicker"));
    cloudModel_->setAccessibleName(QStringLiteral("Model"));
    modelLabel->setBuddy(cloudModel_);
    for (ClaudeAPIModel model : ClaudeAPIModels::allCases()) {
        cloudModel_->addItem(ClaudeAPIModels::displayName(model), ClaudeAPIModels::id(model));
    }
    connect(cloudModel_, &QComboBox::activated, this,
        [this](int index) { AppSettings::setClaudeAPIModel(cloudModel_->itemData(index).toString()); });
    modelRow->addWidget(cloudModel_, 0, Qt::AlignVCenter);
    modelRow->addStretch(1);
    cloudCard_->contentLayout()->addLayout(modelRow);

    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    cloudKey_ = new QLineEdit(cloudCard_);
    cloudKey_->setObjectName(QStringLiteral("cloudApiKeyInput"));
    cloudKey_->setAccessibleName(QStringLiteral("Claude API key"));
    cloudKey_->setPlaceholderText(QStringLiteral("sk-ant-\u2026"));
    cloudKey_->setEchoMode(QLineEdit::Password);
    cloudKey_->setMinimumWidth(260);
    connect(cloudKey_, &QLineEdit::textEdited, this, [this] {
        cloudKeyEditedBeforeLoad_ = true;
        cloudKeySaved_ = false;
        showCloudKey();
    });
    keyRow->addWidget(cloudKey_, 1, Qt::AlignVCenter);
    cloudSave_ = SheetControls::button(QStringLiteral("cloudApiKeySaveButton"), saveButtonTitle(false));
    cloudSave_->setParent(cloudCard_);
    connect(cloudSave_, &QPushButton::clicked, this, [this] { saveCloudKey(); });
    keyRow->addWidget(cloudSave_, 0, Qt::AlignVCenter);
    cloudClear_ = SheetControls::button(QStringLiteral("cloudApiKeyClearButton"), QStringLiteral("Clear"));
    cloudClear_->setParent(cloudCard_);
    connect(cloudClear_, &QPushButton::clicked, this, [this] { clearCloudKey(); });
    keyRow->addWidget(cloudClear_, 0, Qt::AlignVCenter);
    cloudCard_->contentLayout()->addLayout(keyRow);
    cloudError_ = new WrappingLabel(QString(), cloudCard_);
    cloudError_->setObjectName(QStringLiteral("cloudApiKeyError"));
    cloudError_->setFont(SettingsFonts::caption());
    cloudError_->setWordWrap(true);
    SettingsFonts::makeColored(cloudError_, Qt::red);
    cloudError_->hide();
    cloudCard_->contentLayout()->addWidget(cloudError_);
    cloudCard_->contentLayout()->addWidget(settingsLinkNote(
        QStringLiteral("API key is stored in your system keyring. Get one at <a href=\"%1\">console.anthropic.com</a>.")
            .arg(anthropicKeysAddress),
        QStringLiteral("cloudApiKeyHelp"), cloudCard_, [this](const QUrl& address) { env_.openUrl(address); }));
    enabledCards_->layout()->addWidget(cloudCard_);
}

void SettingsViewMeetings::buildPermissionsCard()
{
    permissionsCard_ = new SettingsCard(QStringLiteral("Permissions"), enabledCards_);
    permissionsCard_->setObjectName(QStringLiteral("meetingPermissionsCard"));
    permissionsCard_->contentLayout()->setSpacing(8);
    permissionsCard_->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral("Window capture through the X server is not available in this session; it is needed to capture "
                       "system audio (what other call participants say). Log in to an X11 session."),
        SettingsFonts::caption(), permissionsCard_, QStringLiteral("meetingPermissionsNote")));
    grantScreenRecording_ = SheetControls::button(
        QStringLiteral("grantScreenRecordingButton"), QStringLiteral("Check Window Capture Again"));
    grantScreenRecording_->setParent(permissionsCard_);
    SheetControls::makeProminent(grantScreenRecording_, ThemeColors::systemOrange());
    connect(grantScreenRecording_, &QPushButton::clicked, this, [this] {
        PermissionChecker::requestScreenRecordingPermission();
        state_.refreshScreenRecordingPermission();
    });
    permissionsCard_->contentLayout()->addWidget(grantScreenRecording_, 0, Qt::AlignLeft);
    enabledCards_->layout()->addWidget(permissionsCard_);
}

// ---- Actions ----------------------------------------------------------------------------------

void SettingsViewMeetings::chooseFolder()
{
    env_.chooseFolder(this, [self = QPointer(this)](const QString& folder) {
        if (!self) {
            return;
        }
        MeetingTranscriptSettings::saveSaveDirectory(folder);
        self->meetingDirectory_ = folder;
        self->refresh();
    });
}

SettingsViewMeetings::~SettingsViewMeetings() = default;

void SettingsViewMeetings::waitForKeyringCalls()
{
    keyringQueue_->sync([] {});
}

template <class T> QFuture<T> SettingsViewMeetings::onKeyringQueue(std::function<T()> call)
{
    auto [future, reply] = FutureCallback::reply<T>();
    keyringQueue_->async([call = std::move(call), reply = std::move(reply)] { reply(call()); });
    return future;
}

void SettingsViewMeetings::loadCloudKeyOnce()
{
    if (didLoadCloudKey_) {
        return;
    }
    didLoadCloudKey_ = true;
    cloudKeyEditedBeforeLoad_ = false;
    const QString account = AppSettings::Keys::claudeAPIKey;
    QFuture<std::optional<QString>> read
        = onKeyringQueue<std::optional<QString>>([account] { return KeychainHelper::get(account, false); });
    FutureCallback::whenFinished(read, this, [this](QFuture<std::optional<QString>> done) {
        if (cloudKeyEditedBeforeLoad_) {
            return; // what the user typed meanwhile wins
        }
        const QString stored = done.result().value_or(QString());
        cloudKey_->setText(stored);
        cloudKeySaved_ = !stored.isEmpty();
        showCloudKey();
    });
}

void SettingsViewMeetings::saveCloudKey()
{
    const QString value = cloudKey_->text();
    if (value.isEmpty()) {
        return;
    }
    cloudKeyEditedBeforeLoad_ = true;
    const QString account = AppSettings::Keys::claudeAPIKey;
    using Saved = std::expected<void, QString>;
    QFuture<Saved> stored
        = onKeyringQueue<Saved>([value, account] { return KeychainHelper::save(value, account, false); });
    FutureCallback::whenFinished(stored, this, [this, value](QFuture<Saved> done) {
        if (const Saved saved = done.result(); !saved) {
            cloudKeySaved_ = false;
            cloudErrorText_ = saveFailureText(saved.error());
        } else {
            cloudErrorText_.reset();
            // a key typed on since is not the stored one
            cloudKeySaved_ = cloudKey_->text() == value;
        }
        showCloudKey();
    });
}

void SettingsViewMeetings::clearCloudKey()
{
    cloudKeyEditedBeforeLoad_ = true;
    const QString account = AppSettings::Keys::claudeAPIKey;
    QFuture<bool> removed = onKeyringQueue<bool>([account] { return KeychainHelper::remove(account, false); });
    FutureCallback::whenFinished(removed, this, [this](QFuture<bool> done) {
        if (!done.result()) {
            // the field stays as it was, so Clear can be tried again
            cloudErrorText_ = clearFailureText();
        } else {
            cloudErrorText_.reset();
            cloudKey_->clear();
            cloudKeySaved_ = false;
        }
        showCloudKey();
    });
}

// ---- Drawing ----------------------------------------------------------------------------------

void SettingsViewMeetings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadCloudKeyOnce();
    // the calendar card reads the connection kept from an earlier run (once per run, no prompt) on
    // the service's secret queue, and redraws when the service publishes it
    calendar_->loadStoredConnectionInBackground([] {});
    // the prompt and the model may have changed elsewhere while the page was away
    const QString prompt = services_.settings->meetingSummaryPrompt();
    if (summaryEditor_->text() != prompt) {
        summaryEditor_->setText(prompt);
    }
    refresh();
}

void SettingsViewMeetings::refresh()
{
    const AppSettings& settings = *services_.settings;
    const bool enabled = settings.meetingTranscriptEnabled();
    enableTranscription_->setChecked(enabled);
    autoDetect_->setChecked(settings.meetingAutoDetectEnabled());
    floatWindow_->setChecked(settings.meetingWindowFloatsWhileRecording());
    enabledOnly_->setVisible(enabled);
    enabledCards_->setVisible(enabled);

    saveDirectory_->setFullText(shownSaveDirectory());
    {
        const QSignalBlocker blocker(cloudModel_);
        const int index = cloudModel_->findData(AppSettings::claudeAPIModel());
        cloudModel_->setCurrentIndex(
            index >= 0 ? index : cloudModel_->findData(ClaudeAPIModels::id(ClaudeAPIModels::defaultModel)));
    }
    // not before the first reading: where capture works (X11) the card never shows
    permissionsCard_->setVisible(state_.hasReadScreenRecordingPermission() && !state_.hasScreenRecordingPermission());
    showCalendar();
    showCloudKey();
}

void SettingsViewMeetings::showCalendar()
{
    const bool signedIn = calendar_->isSignedIn();
    const bool loading = !signedIn && calendar_->isLoading();
    calendarSignedIn_->setVisible(signedIn);
    calendarLoading_->setVisible(loading);
    calendarSignedOut_->setVisible(!signedIn && !loading);
    const bool configured = calendar_->isConfigured();
    setLine(calendarNotConfigured_,
        configured ? std::nullopt
                   : std::optional(QStringLiteral("Google Calendar OAuth is not configured in this build.")));
    setLine(calendarAuthError_, calendar_->authError());
    calendarConnect_->setEnabled(configured);
}

void SettingsViewMeetings::showCloudKey()
{
    const QString input = cloudKey_->text();
    cloudSave_->setText(saveButtonTitle(cloudKeySaved_));
    cloudSave_->setAccessibleName(cloudSave_->text());
    cloudSave_->setEnabled(isSaveEnabled(input));
    cloudClear_->setEnabled(isClearEnabled(input, cloudKeySaved_));
    setLine(cloudError_, cloudErrorText_);
}
