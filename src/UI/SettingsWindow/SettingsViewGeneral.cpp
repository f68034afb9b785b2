/*
 * Builds the General settings page once, then keeps its widgets in step with the stored settings
 * and the shared view state. The build methods create the cards, partly with blank or provisional
 * content, and wire the controls to write straight to the settings, the state or the services. The
 * show methods only read those sources and update the widgets. Change signals connected in the
 * constructor call them, so a theme or chord changed here comes back to its widgets as a signal.
 * Launch at login stands apart: it is applied on the thread pool and posts a failure back to the
 * main thread itself.
 */
#include "UI/SettingsWindow/SettingsViewGeneral.h"

#include "App/AppSettings.h"
#include "App/AppThemeID.h"
#include "App/ChordRoad.h"
#include "App/RecordingSpeakerFilteringToggleState.h"
#include "App/SettingsWindow/SettingsDictationTestController.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "Audio/AudioDeviceManager.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/WaylandSession.h"
#include "Platform/LoginItem.h"
#include "Platform/PermissionChecker.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Support/RawValue.h"
#include "Support/UserDefaults.h"
#include "UI/Components/ModelInventoryStatusIndicator.h"
#include "UI/Components/PermissionStatusRow.h"
#include "UI/Components/SettingsCard.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsField.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/ThemeSwatch.h"
#include "UI/Components/WaylandBindingsCard.h"
#include "UI/Components/WrappingLabel.h"
#include "UI/ShortcutRecorderView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Draws the red disc shown beside the status text while a test dictation is recording.
QPixmap recordingDot()
{
    QPixmap dot(10, 10);
    // A new pixmap's pixels are uninitialised, so the corners around the disc have to be cleared
    // before painting.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this the default pen would add an outline around the filled disc.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 59, 48));
    painter.drawEllipse(QRectF(0, 0, 10, 10));
    return dot;
}

} // namespace

// The order matters: build() creates the widgets, then the signals are connected, then the show
// methods fill the widgets in, because they dereference members that are null until build() has
// run. `state` is kept by reference and used by the click handlers, so it must outlive the page,
// and `services.settings` must not be null. A null `loginItem` falls back to the platform's, which
// may itself be null; buildStartup() and applyLaunchAtLogin() allow for that.
SettingsViewGeneral::SettingsViewGeneral(
    SettingsWindowServices services, SettingsViewState& state, std::shared_ptr<LoginItem> loginItem, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , state_(state)
    , loginItem_(loginItem ? std::move(loginItem) : DesktopPlatform::services().loginItem)
{
    setObjectName(QStringLiteral("settingsViewGeneral"));
    setAccessibleName(QStringLiteral("General"));
    build();

    // Passing `this` as the context object ends these connections when the page is destroyed, so
    // the lambdas cannot run on a dead page.
    connect(&state_, &SettingsViewState::permissionsChanged, this, [this] { showPermissions(); });
    connect(&state_, &SettingsViewState::inputDevicesChanged, this, [this] { showMicrophones(); });
    connect(&state_, &SettingsViewState::themeChanged, this, [this] { showTheme(); });
    services_.watchShortcutErrorMessage(this, [this] { showShortcuts(); });
    AppSettings& settings = *services_.settings;
    connect(&settings, &AppSettings::chordChanged, this, [this] { showShortcuts(); });
    connect(&settings, &AppSettings::playSoundsChanged, this, [this] { showRecordingToggles(); });
    connect(&settings, &AppSettings::ignoreOtherSpeakersChanged, this, [this] { showRecordingToggles(); });
    // The speech model decides whether "Ignore other speakers" can be switched, so a change of
    // model has to refresh the recording toggles too.
    connect(&settings, &AppSettings::speechModelChanged, this, [this] { showRecordingToggles(); });
    connect(
        &settings, &AppSettings::alwaysAllowedPasteApplicationsChanged, this, [this] { showPastingApplications(); });
    connect(&settings, &AppSettings::appThemeChanged, this, [this] { showTheme(); });
    connect(&state_.dictationTestController(), &SettingsDictationTestController::stateChanged, this,
        [this] { showTestDictation(); });

    // The signals above report later changes only; this first pass puts in the current values.
    // Some widgets have no content before it: the test button, for instance, is created without
    // any text.
    showPermissions();
    showShortcuts();
    showMicrophones();
    showRecordingToggles();
    showPastingApplications();
    showTestDictation();
    showTheme();
}

QString SettingsViewGeneral::permissionsCaption()
{
    return QStringLiteral(
        "Both are needed for the key chords and for pasting: the chords are read from the X server, the "
        "focused field through the accessibility bus (AT-SPI). Grant explains what the desktop needs; quit "
        "and reopen Vornt Saffel after turning a service on.");
}

QString SettingsViewGeneral::pastingCaption()
{
    return QStringLiteral(
        "Vornt Saffel normally verifies that an editable field is focused before pressing Ctrl+V. Apps listed here "
        "are allowed even when their text editor cannot be detected reliably.");
}

// Tries the window class as given before its lower-case form: for "Firefox" the theme is asked for
// "Firefox", then "firefox". An empty class is skipped and ends at the generic icon.
QIcon SettingsViewGeneral::applicationIcon(const QString& windowClass)
{
    for (const QString& name : { windowClass, windowClass.toLower() }) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

void SettingsViewGeneral::build()
{
    // Installed as the page's layout first, because the build methods append their cards through
    // layout(). The order of the calls below is the order of the cards on the page.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    buildPermissions();
    buildShortcuts();
    buildInput();
    buildPasting();
    buildTestDictation();
    buildAppearance();
    buildStartup();
}

// Both rows start as not granted, and showPermissions() puts in the real state. The card is kept
// in a member because that method hides the whole of it once neither permission is missing.
void SettingsViewGeneral::buildPermissions()
{
    permissionsCard_ = new SettingsCard(QStringLiteral("Permissions"), this);
    permissionsCard_->setObjectName(QStringLiteral("permissionsCard"));
    accessibilityRow_ = new PermissionStatusRow(
        PermissionChecker::capabilityName(PermissionChecker::Pane::accessibility), false,
        [this] {
            // the accessibility bus may be slow to answer
            (void)QtConcurrent::run(BackgroundWork::pool(), [] { PermissionChecker::promptAccessibility(); });
            // Runs at once on the main thread without waiting for the prompt started on the pool,
            // so the two may overlap. Polling starts last; when the state reports a change,
            // permissionsChanged leads to showPermissions() and the row is updated there, not
            // here.
            PermissionChecker::openAccessibilitySettings();
            state_.startPermissionPollingIfNeeded();
        },
        permissionsCard_);
    accessibilityRow_->setObjectName(QStringLiteral("accessibilityPermissionRow"));
    permissionsCard_->addWidget(accessibilityRow_);
    inputMonitoringRow_ = new PermissionStatusRow(
        PermissionChecker::capabilityName(PermissionChecker::Pane::inputMonitoring), false,
        [this] {
            (void)QtConcurrent::run(BackgroundWork::pool(), [] { PermissionChecker::promptInputMonitoring(); });
            PermissionChecker::openInputMonitoringSettings();
            state_.startPermissionPollingIfNeeded();
        },
        permissionsCard_);
    inputMonitoringRow_->setObjectName(QStringLiteral("inputMonitoringPermissionRow"));
    permissionsCard_->addWidget(inputMonitoringRow_);
    permissionsCard_->contentLayout()->addWidget(SettingsControls::note(
        permissionsCaption(), SettingsFonts::caption(), permissionsCard_, QStringLiteral("permissionsCaption")));
    permissionsCard_->contentLayout()->setSpacing(12);
    layout()->addWidget(permissionsCard_);
}

// The recorders hand a captured chord to the services together with the action it belongs to.
// Nothing is redrawn in these callbacks: showShortcuts() runs when the stored chord or the
// shortcut error message changes.
void SettingsViewGeneral::buildShortcuts()
{
    auto* card = new SettingsCard(QStringLiteral("Shortcuts"), this);
    card->setObjectName(QStringLiteral("shortcutsCard"));
    const AppSettings& settings = *services_.settings;
    // Both recorders get a copy of this callback. It holds only `this`, so the copies stay usable
    // after the method returns; the recorders are children of the page's card and are destroyed
    // with it.
    const auto captureActive = [this](bool active) { services_.setShortcutCaptureActive(active); };
    holdRecorder_ = new ShortcutRecorderView(
        QStringLiteral("Hold to Record"), settings.pushToTalkChord(), captureActive,
        [this](const KeyChord& chord) { services_.updateShortcut(chord, ChordAction::pushToTalk); }, card);
    holdRecorder_->setObjectName(QStringLiteral("holdToRecordRecorder"));
    card->addWidget(holdRecorder_);
    toggleRecorder_ = new ShortcutRecorderView(
        QStringLiteral("Toggle Recording"), settings.toggleToTalkChord(), captureActive,
        [this](const KeyChord& chord) { services_.updateShortcut(chord, ChordAction::toggleToTalk); }, card);
    toggleRecorder_->setObjectName(QStringLiteral("toggleRecordingRecorder"));
    card->addWidget(toggleRecorder_);
    // Starts empty; showShortcuts() sets the text and shows the line only while there is an error
    // message.
    shortcutError_ = new WrappingLabel(QString(), card);
    shortcutError_->setObjectName(QStringLiteral("shortcutErrorLine"));
    shortcutError_->setFont(SettingsFonts::caption());
    shortcutError_->setWordWrap(true);
    SettingsFonts::makeColored(shortcutError_, Qt::red);
    card->contentLayout()->addWidget(shortcutError_);
    card->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral("Push to talk records while the hold chord stays down. Toggle recording starts and stops "
                       "when you press the full toggle chord."),
        SettingsFonts::caption(), card, QStringLiteral("shortcutsCaption")));
    card->contentLayout()->setSpacing(16);
    layout()->addWidget(card);
    // the app cannot watch the keys there: the commands to bind, and which way paste works
    if (WaylandSession::isCurrent()) {
        layout()->addWidget(new WaylandBindingsCard(this));
    }
}

// Lays out the microphone picker and the recording switches. The "No microphones detected" label
// and the picker share one row, and showMicrophones() shows exactly one of them, depending on
// whether the device list is empty.
void SettingsViewGeneral::buildInput()
{
    auto* card = new SettingsCard(QStringLiteral("Input"), this);
    card->setObjectName(QStringLiteral("inputCard"));
    auto* field = new SettingsField(QStringLiteral("Microphone"), card);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(12);
    noMicrophones_ = new QLabel(QStringLiteral("No microphones detected"), field);
    noMicrophones_->setObjectName(QStringLiteral("noMicrophonesLabel"));
    noMicrophones_->setAccessibleName(noMicrophones_->text());
    SettingsFonts::makeSecondary(noMicrophones_);
    pickerRow->addWidget(noMicrophones_);
    microphonePicker_ = new QComboBox(field);
    microphonePicker_->setObjectName(QStringLiteral("microphonePicker"));
    microphonePicker_->setAccessibleName(QStringLiteral("Microphone"));
    microphonePicker_->setMaximumWidth(320);
    // only the user's own pick is stored: a refresh that lands on another device writes nothing
    connect(microphonePicker_, &QComboBox::activated, this, [this](int index) {
        // The item data is the device id that showMicrophones() stored as a uint, so the pick does
        // not depend on the device's name or on its position in the list.
        const auto id = static_cast<SettingsViewState::DeviceID>(microphonePicker_->itemData(index).toUInt());
        const auto devices = state_.inputDevices();
        // The lookup turns the picked id into the device's uid by searching a copy of the list
        // taken at this click. With ids 41 and 57 listed, 57 gives the second device's uid; an id
        // that is not in the list gives no value.
        AudioDeviceManager::setSelectedInputDevice(
            id, *UserDefaults::standard(), [devices](SettingsViewState::DeviceID wanted) {
                for (const AudioInputDevice& device : devices) {
                    if (device.id == wanted) {
                        return std::optional<QString>(device.uid);
                    }
                }
                return std::optional<QString>();
            });
        // Comes after the new device has been handed over, so that the reset does not run ahead of
        // the choice.
        services_.resetAudioEngine();
    });
    pickerRow->addWidget(microphonePicker_);
    detectMicrophones_ = new QPushButton(QStringLiteral("Detect available microphones"), field);
    detectMicrophones_->setObjectName(QStringLiteral("detectMicrophonesButton"));
    detectMicrophones_->setAccessibleName(detectMicrophones_->text());
    // Only asks for a rescan. The picker is filled again by showMicrophones() when the state emits
    // inputDevicesChanged.
    connect(detectMicrophones_, &QPushButton::clicked, this, [this] { state_.refreshInputDevices(); });
    pickerRow->addWidget(detectMicrophones_);
    pickerRow->addStretch(1);
    field->contentLayout()->addLayout(pickerRow);
    field->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral("If you plugged in a microphone after opening Settings, click Detect available "
                       "microphones to rescan."),
        SettingsFonts::caption(), field, QStringLiteral("microphoneCaption")));
    field->contentLayout()->setSpacing(10);
    card->addWidget(field);

    AppSettings& settings = *services_.settings;
    playSounds_ = SettingsControls::toggle(QStringLiteral("Play sounds"), QStringLiteral("playSoundsToggle"), card);
    // The switches listen to clicked, not toggled: clicked comes from the user, while the
    // setChecked() calls in showRecordingToggles() would emit toggled and write the value just
    // read back into the settings.
    connect(playSounds_, &QCheckBox::clicked, this, [this](bool on) { services_.settings->setPlaySounds(on); });
    card->addWidget(playSounds_);
    pauseMedia_ = SettingsControls::toggle(
        QStringLiteral("Pause media while recording"), QStringLiteral("pauseMediaToggle"), card);
    pauseMedia_->setChecked(settings.pauseMediaWhileRecording());
    connect(pauseMedia_, &QCheckBox::clicked, this,
        [this](bool on) { services_.settings->setPauseMediaWhileRecording(on); });
    card->addWidget(pauseMedia_);
    ignoreOtherSpeakers_ = SettingsControls::toggle(
        QStringLiteral("Ignore other speakers"), QStringLiteral("ignoreOtherSpeakersToggle"), card);
    connect(ignoreOtherSpeakers_, &QCheckBox::clicked, this,
        [this](bool on) { services_.settings->setIgnoreOtherSpeakers(on); });
    card->addWidget(ignoreOtherSpeakers_);
    card->contentLayout()->setSpacing(18);
    layout()->addWidget(card);
}

// Creates the fixed parts only: the caption, the note for an empty list, and a container whose
// rows showPastingApplications() makes. The container needs its layout from here on, because that
// method adds rows through pastingList_->layout().
void SettingsViewGeneral::buildPasting()
{
    auto* card = new SettingsCard(QStringLiteral("Automatic Pasting"), this);
    card->setObjectName(QStringLiteral("automaticPastingCard"));
    card->contentLayout()->addWidget(
        SettingsControls::note(pastingCaption(), SettingsFonts::callout(), card, QStringLiteral("pastingCaption")));
    noPastingApps_ = SettingsControls::note(QStringLiteral("No apps are always allowed."), SettingsFonts::caption(),
        card, QStringLiteral("noPastingAppsLabel"));
    card->contentLayout()->addWidget(noPastingApps_);
    pastingList_ = new QWidget(card);
    pastingList_->setObjectName(QStringLiteral("pastingAppsList"));
    auto* rows = new QVBoxLayout(pastingList_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    card->contentLayout()->addWidget(pastingList_); // the card's whole width
    card->contentLayout()->setSpacing(12);
    layout()->addWidget(card);
}

// One button both starts and stops the test. Its label, the busy group and the result area are
// left without content here and follow the controller's state in showTestDictation().
void SettingsViewGeneral::buildTestDictation()
{
    auto* card = new SettingsCard(QStringLiteral("Test dictation"), this);
    card->setObjectName(QStringLiteral("testDictationCard"));
    card->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral("Record a short sample with your current microphone and speech model without leaving "
                       "Settings."),
        SettingsFonts::callout(), card, QStringLiteral("testDictationCaption")));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    testButton_ = new QPushButton(card);
    testButton_->setObjectName(QStringLiteral("testDictationButton"));
    testButton_->setDefault(true);
    connect(testButton_, &QPushButton::clicked, this, [this] {
        SettingsDictationTestController& test = state_.dictationTestController();
        // The controller is asked at the time of the click, so the action follows its actual state
        // and not the text on the button.
        if (test.isRecording()) {
            test.stop();
        } else {
            test.start();
        }
    });
    row->addWidget(testButton_);
    // Groups the dot, the spinner and the status text so that they can be hidden together when the
    // test is idle. Inside the group, the dot stands for recording and the spinner for
    // transcribing.
    testBusy_ = new QWidget(card);
    auto* busy = new QHBoxLayout(testBusy_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    testDot_ = new QLabel(testBusy_);
    testDot_->setPixmap(recordingDot());
    busy->addWidget(testDot_);
    // The status given here stays "loading" for good; showTestDictation() changes only whether the
    // spinner is visible.
    testSpinner_ = new ModelInventoryStatusIndicator(RuntimeModelStatus::loading(), testBusy_);
    busy->addWidget(testSpinner_);
    testStatus_ = new QLabel(testBusy_);
    testStatus_->setObjectName(QStringLiteral("testDictationStatus"));
    SettingsFonts::makeSecondary(testStatus_);
    busy->addWidget(testStatus_);
    row->addWidget(testBusy_);
    row->addStretch(1);
    card->contentLayout()->addLayout(row);
    testResult_ = new WrappingLabel(QString(), card);
    testResult_->setObjectName(QStringLiteral("testDictationResult"));
    testResult_->setWordWrap(true);
    testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->contentLayout()->addWidget(testResult_);
    card->contentLayout()->setSpacing(16);
    layout()->addWidget(card);
}

// Offers each theme twice, as a segment button and as a swatch. Both send the theme's raw value to
// the state, and showTheme() then marks the selected one in both rows.
void SettingsViewGeneral::buildAppearance()
{
    auto* card = new SettingsCard(QStringLiteral("Appearance"), this);
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto* segments = new QWidget(card);
    segments->setObjectName(QStringLiteral("themePicker"));
    segments->setAccessibleName(QStringLiteral("Theme"));
    segments->setMaximumWidth(420);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    // Checking one segment unchecks the others, and clicking the checked segment cannot uncheck
    // it. showTheme() depends on this when it moves the selection.
    group->setExclusive(true);
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(12);
    // Segments and swatches are appended in the same pass, so index i means the same theme in
    // themeSegments_, themeSwatches_ and allCases<AppThemeID>(). showTheme() relies on that;
    // skipping a theme in only one of the lists would mark the wrong item.
    for (AppThemeID theme : allCases<AppThemeID>()) {
        const QString raw = rawValue(theme);
        auto* segment = new QPushButton(AppThemeIDs::displayName(theme), segments);
        segment->setObjectName(QStringLiteral("themeSegment_") + raw);
        segment->setAccessibleName(segment->text());
        segment->setCheckable(true);
        group->addButton(segment);
        segmentRow->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [this, raw] { state_.setSelectedThemeID(raw); });
        themeSegments_ << segment;

        auto* swatch
            = new ThemeSwatch(theme, AppThemeIDs::displayName(theme), AppThemeIDs::subtitle(theme), false, card);
        swatch->setObjectName(QStringLiteral("themeSwatch_") + raw);
        swatch->setAccessibleName(AppThemeIDs::displayName(theme));
        swatch->onSelect = [this, raw] { state_.setSelectedThemeID(raw); };
        swatches->addWidget(swatch);
        themeSwatches_ << swatch;
    }
    swatches->addStretch(1);
    card->addWidget(segments);
    card->contentLayout()->addLayout(swatches);
    card->contentLayout()->setSpacing(14);
    layout()->addWidget(card);
}

// Without a login item the switch is shown unchecked and disabled. Otherwise it starts from the
// current registration, set before the click handler is connected.
void SettingsViewGeneral::buildStartup()
{
    auto* card = new SettingsCard(QStringLiteral("Startup"), this);
    card->setObjectName(QStringLiteral("startupCard"));
    launchAtLogin_
        = SettingsControls::toggle(QStringLiteral("Launch at login"), QStringLiteral("launchAtLoginToggle"), card);
    launchAtLogin_->setEnabled(loginItem_ != nullptr);
    launchAtLogin_->setChecked(loginItem_ != nullptr && loginItem_->isRegistered());
    connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) { applyLaunchAtLogin(on); });
    card->addWidget(launchAtLogin_);
    launchAtLoginError_
        = SettingsControls::note(QString(), SettingsFonts::caption(), card, QStringLiteral("launchAtLoginError"));
    SettingsFonts::makeColored(launchAtLoginError_, Qt::red);
    launchAtLoginError_->hide();
    card->addWidget(launchAtLoginError_);
    layout()->addWidget(card);
}

// Registers or unregisters the login entry in the background. The switch already shows the new
// position when this runs, so success needs no further update and only a failure changes the page.
void SettingsViewGeneral::applyLaunchAtLogin(bool on)
{
    if (!loginItem_) {
        return;
    }
    // the entry's file is written or removed on the pool; a failure sets the switch back and
    // says why under it
    QPointer<SettingsViewGeneral> self(this);
    // Clears away the message of an earlier failure as soon as a new attempt starts. The task then
    // captures the login item as a shared pointer, which keeps it alive even if the page is closed
    // meanwhile.
    launchAtLoginError_->hide();
    (void)QtConcurrent::run(BackgroundWork::pool(), [item = loginItem_, on, self] {
        const auto done = on ? item->registerMainApp() : item->unregisterMainApp();
        // An empty string stands for success from here on; the posted lambda returns early on it.
        const QString reason = done ? QString() : done.error().localizedDescription;
        MainThread::post([self, on, reason] {
            // `self` becomes null when the page is destroyed. It is tested here on the main
            // thread, where widgets live and die, and not in the pool task, where the page could
            // vanish right after the test.
            if (!self || reason.isEmpty()) {
                return;
            }
            const QSignalBlocker quiet(self->launchAtLogin_);
            // Goes back to the position before the click: a failed switch-on (`on` is true) sets
            // it to off, a failed switch-off sets it to on. The blocker keeps this correction from
            // being announced as a change.
            self->launchAtLogin_->setChecked(!on);
            self->launchAtLoginError_->setText(reason);
            self->launchAtLoginError_->setAccessibleName(reason);
            self->launchAtLoginError_->show();
        });
    });
}

// With one permission granted and the other missing, the card stays and shows both rows; it
// disappears only when both are granted, and returns if either is lost.
void SettingsViewGeneral::showPermissions()
{
    const bool accessibility = state_.hasAccessibilityPermission();
    const bool inputMonitoring = state_.hasInputMonitoringPermission();
    accessibilityRow_->setGranted(accessibility);
    inputMonitoringRow_->setGranted(inputMonitoring);
    permissionsCard_->setVisible(!(accessibility && inputMonitoring));
}

void SettingsViewGeneral::showShortcuts()
{
    const AppSettings& settings = *services_.settings;
    // A recorder that is capturing keys is left alone, so a refresh set off by something else,
    // such as a new error message, does not replace what the user is entering. The other recorder
    // is still updated.
    if (!holdRecorder_->isRecording()) {
        holdRecorder_->setChord(settings.pushToTalkChord());
    }
    if (!toggleRecorder_->isRecording()) {
        toggleRecorder_->setChord(settings.toggleToTalkChord());
    }
    const std::optional<QString>& error = services_.shortcutErrorMessage();
    // No error gives an empty text and a hidden line. The accessible name is set with the text so
    // that a screen reader does not keep an older message.
    shortcutError_->setText(error.value_or(QString()));
    shortcutError_->setAccessibleName(shortcutError_->text());
    shortcutError_->setVisible(error.has_value());
}

// Rebuilds the picker from the state's device list and selects the state's device, without storing
// anything.
void SettingsViewGeneral::showMicrophones()
{
    const std::vector<AudioInputDevice>& devices = state_.inputDevices();
    {
        // Clearing, filling and selecting would otherwise emit index changes for states that exist
        // only halfway through the rebuild. The inner scope ends the blocking before the
        // visibility is changed.
        const QSignalBlocker quiet(microphonePicker_);
        microphonePicker_->clear();
        for (const AudioInputDevice& device : devices) {
            microphonePicker_->addItem(device.name, QVariant::fromValue(uint(device.id)));
        }
        // Adding the first item to an empty combo box makes it current, so the selection has to be
        // set explicitly. With ids 41 and 57 listed, a selected 57 gives index 1; an id that is
        // not listed gives -1, which leaves the picker without a selection instead of showing the
        // wrong device. The uint type matches the one used for the item data above.
        const int selected = microphonePicker_->findData(QVariant::fromValue(uint(state_.selectedDeviceID())));
        microphonePicker_->setCurrentIndex(selected);
    }
    microphonePicker_->setVisible(!devices.empty());
    noMicrophones_->setVisible(devices.empty());
}

// Runs for a change to any of several settings and simply reads all the switches again.
// setChecked() does not emit clicked, so nothing is written back.
void SettingsViewGeneral::showRecordingToggles()
{
    const AppSettings& settings = *services_.settings;
    playSounds_->setChecked(settings.playSounds());
    pauseMedia_->setChecked(settings.pauseMediaWhileRecording());
    ignoreOtherSpeakers_->setChecked(settings.ignoreOtherSpeakers());
    // Only the enabled state depends on the speech model. The check mark still shows the stored
    // choice, which is therefore kept while the model does not allow the switch to be used.
    ignoreOtherSpeakers_->setEnabled(RecordingSpeakerFilteringToggleState(settings.speechModel()).isEnabled);
}

// Searches by object name through all levels below the list, since the buttons sit inside the
// rows. Rows are created in list order, and replaced rows have already been detached, so their
// buttons do not turn up here.
QList<QPushButton*> SettingsViewGeneral::pastingRemoveButtons() const
{
    return pastingList_->findChildren<QPushButton*>(QStringLiteral("pastingRemoveButton"));
}

void SettingsViewGeneral::showPastingApplications()
{
    // made afresh: the list is short and changes only by the user's hand
    for (QWidget* row :
        pastingList_->findChildren<QWidget*>(QStringLiteral("pastingAppRow"), Qt::FindDirectChildrenOnly)) {
        // out of the list at once, gone later (its own Remove button may be what is running)
        row->hide();
        // Once detached, the row has no parent to delete it, so deleteLater() is what frees it.
        // Deleting it on the spot could destroy the button whose click signal is still being
        // delivered.
        row->setParent(nullptr);
        row->deleteLater();
    }
    const QList<PasteTargetApplication>& applications = services_.settings->alwaysAllowedPasteApplications();
    for (const PasteTargetApplication& application : applications) {
        auto* row = new QWidget(pastingList_);
        // The clean-up at the top of this method finds rows by this name; if the two differ, old
        // rows stay in the list beside the new ones.
        row->setObjectName(QStringLiteral("pastingAppRow"));
        row->setAccessibleName(application.displayName);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(applicationIcon(application.bundleIdentifier).pixmap(24, 24));
        // The pixmap may come out smaller than the 24 by 24 asked for, so the label's size is
        // fixed to keep the names in one column.
        icon->setFixedSize(24, 24);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new QLabel(application.displayName, row);
        name->setObjectName(QStringLiteral("pastingAppName"));
        texts->addWidget(name);
        auto* identifier = new QLabel(application.bundleIdentifier, row);
        identifier->setObjectName(QStringLiteral("pastingAppIdentifier"));
        identifier->setFont(SettingsFonts::caption2());
        SettingsFonts::makeSecondary(identifier);
        texts->addWidget(identifier);
        line->addLayout(texts);
        line->addStretch(1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        remove->setObjectName(QStringLiteral("pastingRemoveButton"));
        remove->setAccessibleName(QStringLiteral("Remove ") + application.displayName);
        remove->setFlat(true);
        // The click happens long after this loop, so the handler holds its own copy of the
        // identifier instead of a reference into the settings' list.
        const QString bundleIdentifier = application.bundleIdentifier;
        connect(remove, &QPushButton::clicked, this,
            [this, bundleIdentifier] { services_.removeAlwaysAllowedPasteApplication(bundleIdentifier); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        pastingList_->layout()->addWidget(row);
    }
    // Exactly one of the two is visible: the list when it has rows, the note when it has none.
    pastingList_->setVisible(!applications.isEmpty());
    noPastingApps_->setVisible(applications.isEmpty());
}

// Maps the controller's state to the card. Recording takes precedence over transcribing: if both
// were reported, the dot and "Recording…" would show and the spinner would stay hidden. With
// neither, the whole busy group is hidden.
void SettingsViewGeneral::showTestDictation()
{
    const SettingsDictationTestController& test = state_.dictationTestController();
    testButton_->setText(
        test.isRecording() ? QStringLiteral("Stop test dictation") : QStringLiteral("Start test dictation"));
    testButton_->setAccessibleName(testButton_->text());
    testDot_->setVisible(test.isRecording());
    testSpinner_->setVisible(!test.isRecording() && test.isTranscribing());
    testStatus_->setText(test.isRecording() ? QStringLiteral("Recording…")
            : test.isTranscribing()         ? QStringLiteral("Transcribing…")
                                            : QString());
    testStatus_->setAccessibleName(testStatus_->text());
    testBusy_->setVisible(test.isRecording() || test.isTranscribing());

    // A transcript is shown in preference to an error if both are present. Both branches set the
    // font and the complete style sheet, since the same label serves for both and would otherwise
    // keep the look of the previous result.
    if (test.transcript()) {
        testResult_->setText(*test.transcript());
        testResult_->setFont(SettingsFonts::body());
        testResult_->setStyleSheet(
            QStringLiteral("QLabel { background: palette(button); border-radius: 12px; padding: 16px; }"));
    } else if (test.lastError()) {
        testResult_->setText(*test.lastError());
        testResult_->setFont(SettingsFonts::callout());
        testResult_->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    } else {
        // The old font and style may remain, but they are not seen: the label is hidden below when
        // there is neither a transcript nor an error.
        testResult_->clear();
    }
    testResult_->setAccessibleName(testResult_->text());
    testResult_->setVisible(test.transcript() || test.lastError());
}

// Compares raw values, because the state holds the selected theme as a string.
void SettingsViewGeneral::showTheme()
{
    const QString selected = state_.selectedThemeID();
    const auto themes = allCases<AppThemeID>();
    for (qsizetype i = 0; i < themeSegments_.size(); ++i) {
        const bool isSelected = rawValue(themes[i]) == selected;
        // The exclusive group ignores unchecking its current button, so the change takes effect at
        // the newly selected one. Going from index 0 to 2, the call for 0 does nothing and the
        // call for 2 checks 2 and releases 0. The swatches are not in the group and need their
        // flag set one by one.
        themeSegments_[i]->setChecked(isSelected);
        themeSwatches_[i]->setSelected(isSelected);
    }
}
