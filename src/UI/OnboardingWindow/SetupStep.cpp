/*
 * Shows the setup page, where the user grants permissions, tries a microphone and watches two
 * local models load. Handlers change a few flags or start work and then call refresh(), which
 * reads the flags, the screen recording controller and a snapshot of the models and updates the
 * widgets from them. Showing the page reads the permissions, starts the model load once and begins
 * polling; hiding it stops the polling and the level meter. The functions in `models_` that give
 * the inputs and load the models are called unchecked and must be set, while the observer and the
 * error readers may be empty.
 */
#include "UI/OnboardingWindow/SetupStep.h"

#include "Platform/Linux/WaylandSession.h"
#include "UI/Components/WaylandBindingsCard.h"

#include "App/AppSettings.h"
#include "App/OnboardingServices.h"
#include "App/ScreenRecordingPermissionController.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/MicLevelMonitor.h"
#include "Cleanup/TextCleanupManager.h"
#include "Platform/PermissionChecker.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "UI/Components/RunningAppDragTile.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/OnboardingWindow/OnboardingRows.h"
#include "UI/ThemeColors.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Runs `then` on `context` once `future` has finished, whatever its outcome.
void whenFinished(QFuture<void> future, QObject* context, std::function<void()> then)
{
    // The watcher belongs to `context`. If that object is destroyed first, the watcher goes with
    // it and `then` does not run.
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, then = std::move(then)] {
        // The watcher is still sending its signal here, so it may not be deleted directly.
        watcher->deleteLater();
        then();
    });
    // Set after the connection, so that a future which has already finished is not missed.
    watcher->setFuture(std::move(future));
}

QPushButton* smallButton(const QString& objectName, const QString& text, bool prominent)
{
    auto* button = SheetControls::button(objectName, text);
    button->setFont(SettingsFonts::subheadline());
    if (prominent) {
        SheetControls::makeProminent(button, ThemeColors::systemOrange());
    }
    return button;
}

} // namespace

MicLevelBar::MicLevelBar(QWidget* parent)
    : QWidget(parent)
    , animation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("micLevelBar"));
    setAccessibleName(QStringLiteral("Input level"));
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_->setDuration(80);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // `shown_` is the length now on screen and `target_` the latest level; each animation frame
    // moves the first towards the second and repaints.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

void MicLevelBar::setLevel(float level)
{
    // A repeated level leaves a running animation alone instead of restarting its 80 ms.
    if (level == target_) {
        return;
    }
    target_ = level;
    animation_->stop();
    // Starts from what is on screen and not from the old target, so a level that arrives midway
    // causes no jump. If the bar has reached 0.4 on its way to 0.8 and 0.5 arrives, it runs from
    // 0.4 to 0.5.
    animation_->setStartValue(shown_);
    // Converted to double to match the start value, because QVariantAnimation interpolates between
    // values of one type.
    animation_->setEndValue(double(level));
    animation_->start();
}

QColor MicLevelBar::colorFor(float level)
{
    // The limits are exclusive: exactly 0.7 is still orange and exactly 0.3 still green.
    if (level > 0.7f) {
        return ThemeColors::systemRed();
    }
    if (level > 0.3f) {
        return ThemeColors::systemOrange();
    }
    return ThemeColors::systemGreen();
}

void MicLevelBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    QPainterPath back;
    back.addRoundedRect(whole, 3, 3);
    painter.fillPath(back, palette().color(QPalette::Base));
    // The clamp keeps the fill inside the bar for a level outside 0 to 1. On a bar 200 px wide,
    // 0.25 fills 50 px and 1.4 fills 200 px.
    const double width = whole.width() * std::clamp(shown_, 0.0, 1.0);
    if (width > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, width, whole.height()), 3, 3);
        // The colour follows the target, so it changes as soon as a level arrives while the width
        // is still catching up.
        painter.fillPath(fill, colorFor(target_));
    }
}

SetupStep::Models SetupStep::Models::live(const OnboardingServices& services)
{
    Models models;
    // Each function here captures a copy of the services, which holds pointers and not the
    // managers themselves, so the managers must outlive the page. The inputs are gathered anew on
    // each call.
    models.inputs = [services] {
        return RuntimeModelInventory::Inputs::current((*services.modelManager), (*services.textCleanupManager),
            (*services.settings).speechModel(), (*services.settings).selectedWikiModelKind());
    };
    // The chosen speech model is read when the load starts, so a retry uses the setting as it is
    // then.
    models.loadSpeechModel
        = [services] { return (*services.modelManager).loadModel((*services.settings).speechModel(), std::nullopt); };
    models.loadCleanupModel
        = [services](LocalCleanupModelKind kind) { return (*services.textCleanupManager).loadModel(kind); };
    models.observe = [services](QObject* context, std::function<void()> changed) {
        ModelManager* speech = services.modelManager;
        TextCleanupManager* cleanup = services.textCleanupManager;
        // `context` is the receiver of these connections, so they end when it is destroyed and
        // `changed` is not called afterwards.
        QObject::connect(speech, &ModelManager::stateChanged, context, changed);
        QObject::connect(speech, &ModelManager::downloadProgressChanged, context, changed);
        QObject::connect(cleanup, &TextCleanupManager::stateChanged, context, changed);
        QObject::connect(cleanup, &TextCleanupManager::selectedCleanupModelKindChanged, context, changed);
        QObject::connect(speech, &ModelManager::errorChanged, context, changed);
        QObject::connect(cleanup, &TextCleanupManager::errorMessageChanged, context, changed);
    };
    models.speechModelError = [services] {
        const auto& error = (*services.modelManager).error();
        // No error gives an empty string, for which localIntelligenceStatus puts a general
        // sentence.
        return error ? error->localizedDescription() : QString();
    };
    models.cleanupModelError = [services] { return (*services.textCleanupManager).errorMessage().value_or(QString()); };
    return models;
}

SetupStep::SetupStep(Models models, std::function<void()> onContinue, Options options, QWidget* parent)
    : QWidget(parent)
    , models_(std::move(models))
    , onContinue_(std::move(onContinue))
    , openUrl_(options.openUrl ? std::move(options.openUrl) : std::function<void(const QUrl&)>([](const QUrl& url) {
        QDesktopServices::openUrl(url);
    }))
    , defaults_(options.defaults ? std::move(options.defaults) : UserDefaults::standard())
    , micLevel_(new MicLevelMonitor(std::move(options.microphone), this))
    , screenRecording_(new ScreenRecordingPermissionController(
          std::move(options.hasScreenRecordingPermission), std::move(options.requestScreenRecordingPermission), this))
    , permissionTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("setupStep"));
    setAccessibleName(QStringLiteral("Setup"));
    // The timer is only set up here; appear() starts it, so a page that is never shown does not
    // poll.
    permissionTimer_->setInterval(options.pollInterval);
    connect(permissionTimer_, &QTimer::timeout, this, &SetupStep::pollPermissions);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* title = SheetControls::label(
        QStringLiteral("setupTitle"), QStringLiteral("Setup"), SettingsFonts::sized(24, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 24, 0, 8);
    page->addWidget(title);
    auto* intro = SheetControls::label(QStringLiteral("setupIntro"),
        QStringLiteral("Grant permissions. Vornt Saffel chooses the local models."), SettingsFonts::callout());
    intro->setAlignment(Qt::AlignCenter);
    intro->setWordWrap(true);
    intro->setContentsMargins(24, 0, 24, 16);
    SettingsFonts::makeSecondary(intro);
    page->addWidget(intro);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("setupScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* items = new QVBoxLayout(content);
    items->setContentsMargins(24, 0, 24, 0);
    items->setSpacing(10);

    // Microphone.
    auto* micActions = new QWidget;
    auto* micButtons = new QHBoxLayout(micActions);
    micButtons->setContentsMargins(0, 0, 0, 0);
    // Both buttons share one place and refresh() shows at most one: "Grant" while nothing is
    // decided, "Open Settings" after a refusal.
    micGrant_ = smallButton(QStringLiteral("microphoneGrant"), QStringLiteral("Grant"), true);
    micOpenSettings_ = smallButton(QStringLiteral("microphoneOpenSettings"), QStringLiteral("Open Settings"), true);
    micButtons->addWidget(micGrant_);
    micButtons->addWidget(micOpenSettings_);
    connect(micGrant_, &QPushButton::clicked, this, &SetupStep::requestMicrophone);
    connect(micOpenSettings_, &QPushButton::clicked, this, [] { PermissionChecker::openMicrophoneSettings(); });
    micRow_ = new SetupRow(QStringLiteral("microphoneRow"), QStringLiteral("mic.fill"), QStringLiteral("Microphone"),
        QStringLiteral("To hear your voice"), micActions);
    items->addWidget(micRow_);

    micSection_ = new QWidget;
    micSection_->setObjectName(QStringLiteral("microphoneSection"));
    auto* section = new QVBoxLayout(micSection_);
    section->setContentsMargins(4, 0, 4, 0);
    section->setSpacing(8);
    devicePicker_ = new QComboBox;
    devicePicker_->setObjectName(QStringLiteral("inputDevicePicker"));
    devicePicker_->setAccessibleName(QStringLiteral("Input Device"));
    auto* pickerRow = new QHBoxLayout;
    auto* pickerLabel = SheetControls::label(
        QStringLiteral("inputDeviceLabel"), QStringLiteral("Input Device"), SettingsFonts::body());
    pickerLabel->setBuddy(devicePicker_);
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(devicePicker_, 1);
    // The label and the picker share this box, so refresh() can hide both through the picker's
    // parentWidget(). Moving the picker to another parent would change what gets hidden.
    auto* pickerBox = new QWidget;
    pickerBox->setObjectName(QStringLiteral("inputDeviceRow"));
    pickerBox->setLayout(pickerRow);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    section->addWidget(pickerBox);
    // This signal also fires for changes made by code, which is why prepareMeter blocks it while
    // it refills the list.
    connect(devicePicker_, &QComboBox::currentIndexChanged, this, &SetupStep::changeDevice);
    auto* meter = new QHBoxLayout;
    meter->setSpacing(4);
    auto* meterIcon = new QLabel;
    meterIcon->setObjectName(QStringLiteral("micLevelIcon"));
    SymbolIcon::describe(meterIcon, QStringLiteral("mic.fill"));
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    meterIcon->setPixmap(SymbolIcon::tinted(QStringLiteral("mic.fill"), secondary, 12));
    meter->addWidget(meterIcon);
    levelBar_ = new MicLevelBar;
    meter->addWidget(levelBar_, 1);
    auto* soundCheck
        = SheetControls::label(QStringLiteral("soundCheck"), QStringLiteral("Sound check"), SettingsFonts::caption2());
    SettingsFonts::makeSecondary(soundCheck);
    meter->addWidget(soundCheck);
    section->addLayout(meter);
    items->addWidget(micSection_);
    // The level goes straight to the bar and bypasses refresh(), which would update the whole page
    // for each change.
    connect(micLevel_, &MicLevelMonitor::levelChanged, levelBar_, &MicLevelBar::setLevel);

    // Reading other windows through the accessibility bus.
    auto* accessibilityGrant = smallButton(QStringLiteral("accessibilityGrant"), QStringLiteral("Grant"), true);
    // Opening the settings reports nothing back; pollPermissions notices the grant later.
    connect(accessibilityGrant, &QPushButton::clicked, this, [] { PermissionChecker::openAccessibilitySettings(); });
    accessibilityRow_ = new SetupRow(QStringLiteral("accessibilityRow"), QStringLiteral("keyboard.fill"),
        PermissionChecker::capabilityName(PermissionChecker::Pane::accessibility),
        QStringLiteral("For pasting into the focused field"), accessibilityGrant);
    items->addWidget(accessibilityRow_);
    dragTile_ = new RunningAppDragTile;
    // As with the picker, refresh() hides the tile through this parent, so the box must hold
    // nothing else that should stay visible.
    auto* tileBox = new QWidget;
    auto* tileLayout = new QVBoxLayout(tileBox);
    tileLayout->setContentsMargins(4, 0, 4, 0);
    tileLayout->addWidget(dragTile_);
    items->addWidget(tileBox);
    // a Wayland session: the commands to bind in the desktop's keyboard settings
    if (WaylandSession::isCurrent()) {
        items->addWidget(new WaylandBindingsCard);
    }

    // Capturing a window's picture.
    auto* enable = smallButton(QStringLiteral("screenRecordingEnable"), QStringLiteral("Enable"), false);
    connect(enable, &QPushButton::clicked, this, &SetupStep::requestScreenRecording);
    screenRecordingRow_ = new SetupRow(QStringLiteral("screenRecordingRow"), QStringLiteral("rectangle.on.rectangle"),
        PermissionChecker::capabilityName(PermissionChecker::Pane::screenRecording) + QStringLiteral(" (optional)"),
        QStringLiteral("Enhances cleanup by reading on-screen text (never leaves your computer)"), enable);
    items->addWidget(screenRecordingRow_);
    screenRecordingNote_ = SheetControls::label(QStringLiteral("screenRecordingNote"),
        QStringLiteral("You can enable this later in Settings."), SettingsFonts::caption());
    screenRecordingNote_->setContentsMargins(4, 0, 4, 0);
    SettingsFonts::makeSecondary(screenRecordingNote_);
    items->addWidget(screenRecordingNote_);
    // A change in the controller reaches the row through this signal, whether or not the timer is
    // running.
    connect(screenRecording_, &ScreenRecordingPermissionController::isGrantedChanged, this, &SetupStep::refresh);

    // Local models.
    auto* modelActions = new QWidget;
    auto* modelButtons = new QHBoxLayout(modelActions);
    modelButtons->setContentsMargins(0, 0, 0, 0);
    // The spinner and "Retry" share one place, and refresh() never shows both.
    modelSpinner_ = new SpinnerLabel(QStringLiteral("localModelsSpinner"), 16);
    modelSpinner_->setAccessibleName(QStringLiteral("Loading"));
    retry_ = smallButton(QStringLiteral("localModelsRetry"), QStringLiteral("Retry"), true);
    connect(retry_, &QPushButton::clicked, this, &SetupStep::loadRequiredLocalModels);
    modelButtons->addWidget(modelSpinner_);
    modelButtons->addWidget(retry_);
    auto* modelSection = new QVBoxLayout;
    modelSection->setSpacing(8);
    // The subtitle starts empty and is filled by refresh() from localIntelligenceStatus().
    modelsRow_ = new SetupRow(QStringLiteral("localModelsRow"), QStringLiteral("waveform"),
        QStringLiteral("Local Models"), QString(), modelActions);
    modelSection->addWidget(modelsRow_);
    summary_ = new OnboardingModelSummary;
    modelSection->addWidget(summary_);
    items->addLayout(modelSection);
    items->addStretch(1);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
    page->addSpacing(8);

    continue_ = SheetControls::button(QStringLiteral("setupContinue"), QStringLiteral("Continue"));
    continue_->setFont(SettingsFonts::sized(13, QFont::DemiBold));
    continue_->setMinimumHeight(32);
    SheetControls::makeProminent(continue_, ThemeColors::systemOrange());
    connect(continue_, &QPushButton::clicked, this, &SetupStep::pressContinue);
    continueWithout_ = SheetControls::button(
        QStringLiteral("setupContinueWithoutModels"), QStringLiteral("Continue Without the Models"));
    continueWithout_->setMinimumHeight(32);
    // Both continue buttons do the same thing; they differ in their wording and in when refresh()
    // shows them.
    connect(continueWithout_, &QPushButton::clicked, this, &SetupStep::pressContinue);
    auto* continueRow = new QHBoxLayout;
    continueRow->setContentsMargins(40, 0, 40, 24);
    continueRow->addWidget(continue_);
    continueRow->addWidget(continueWithout_);
    page->addLayout(continueRow);

    share_ = SheetControls::button(
        QStringLiteral("setupShare"), QStringLiteral("📣 Tell Jorv you're trying out Vornt Saffel!"));
    share_->setFont(SettingsFonts::callout());
    share_->setFlat(true);
    SettingsFonts::makeColored(share_, ThemeColors::systemBlue());
    connect(share_, &QPushButton::clicked, this, [this] {
        const QUrl url = shareUrl(sharePost());
        // An invalid address is dropped without a message.
        if (url.isValid()) {
            openUrl_(url);
        }
    });
    auto* shareRow = new QHBoxLayout;
    shareRow->setContentsMargins(0, 0, 0, 24);
    shareRow->addWidget(share_, 0, Qt::AlignHCenter);
    page->addLayout(shareRow);

    if (models_.observe) {
        // Passing the page as context ends the connections with it, so the captured pointer is not
        // used after its destruction.
        models_.observe(this, [this] { refresh(); });
    }
    // Must stay at the end, since refresh() uses widgets created throughout this constructor.
    refresh();
}

SetupStep::SetupStep(Models models, std::function<void()> onContinue, QWidget* parent)
    : SetupStep(std::move(models), std::move(onContinue), Options(), parent)
{
}

SetupStep::~SetupStep() = default;

bool SetupStep::screenRecordingGranted() const
{
    return screenRecording_->isGranted();
}

bool SetupStep::voiceModelReady() const
{
    return models_.inputs().speechModelState == ModelManagerState::ready;
}

bool SetupStep::cleanupModelReady() const
{
    return models_.inputs().cleanupState.isReady();
}

QList<RuntimeModelRow> SetupStep::modelRows() const
{
    return RuntimeModelInventory::rows(models_.inputs());
}

std::optional<RuntimeModelRow> SetupStep::speechModelRow() const
{
    // A speech row's id is compared with the selected model's name. Without a match there is no
    // row, which the summary and the status text both accept.
    const QString selected = models_.inputs().selectedSpeechModelName;
    for (const auto& row : modelRows()) {
        if (row.id == selected) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<RuntimeModelRow> SetupStep::cleanupModelRow() const
{
    // The selection is a kind, but the rows carry ids, so the search goes from the kind to its
    // model, from the model to its row id, and then to the row.
    const LocalCleanupModelKind kind = models_.inputs().selectedCleanupModelKind;
    for (const auto& model : TextCleanupManager::cleanupModels()) {
        if (model.kind != kind) {
            continue;
        }
        const QString id = RuntimeModelInventory::cleanupRowID(model);
        for (const auto& row : modelRows()) {
            if (row.id == id) {
                return row;
            }
        }
        // The first model of the selected kind settles the answer; if it has no row, no other
        // model is tried.
        return std::nullopt;
    }
    return std::nullopt;
}

QString SetupStep::localIntelligenceStatus() const
{
    // The first case that applies gives the text: failures, then a running download, then
    // readiness, then the general sentence. If the speech model has failed while the cleanup model
    // is downloading, the failure is shown and not the progress.
    const auto inputs = models_.inputs();
    const bool speechFailed = inputs.speechModelState == ModelManagerState::error;
    const bool cleanupFailed = inputs.cleanupState.isError();
    if (speechFailed || cleanupFailed) {
        // each failure in its own words: a refused connection and a damaged file need different help
        const auto reason = [](const std::function<QString()>& read) {
            // A missing reader, an empty text and one of blanks only all end up as "Download
            // failed.", so a line never stops after its colon.
            const QString text = read ? read().trimmed() : QString();
            return text.isEmpty() ? QStringLiteral("Download failed.") : text;
        };
        QStringList lines;
        // If both models have failed, the subtitle gets two lines, speech first.
        if (speechFailed) {
            lines << QStringLiteral("Speech model: ") + reason(models_.speechModelError);
        }
        if (cleanupFailed) {
            lines << QStringLiteral("Cleanup model: ") + reason(models_.cleanupModelError);
        }
        return lines.join(u'\n');
    }
    // A missing row is left out, so the list holds none, one or two rows, with speech before
    // cleanup.
    QList<RuntimeModelRow> rows;
    if (const auto speech = speechModelRow()) {
        rows.append(*speech);
    }
    if (const auto cleanup = cleanupModelRow()) {
        rows.append(*cleanup);
    }
    if (const auto text = RuntimeModelInventory::activeDownloadText(rows)) {
        return *text;
    }
    if (requiredModelsReady()) {
        return QStringLiteral("Ready for voice-to-text");
    }
    // Also shown before any load has begun, as it covers whatever the cases above leave over.
    return QStringLiteral("Downloading the local models Vornt Saffel needs");
}

bool SetupStep::canContinueWithoutModels() const
{
    const auto inputs = models_.inputs();
    const bool anyError = inputs.speechModelState == ModelManagerState::error || inputs.cleanupState.isError();
    const bool loading = inputs.speechModelState == ModelManagerState::loading || inputs.cleanupState.isLoading();
    // Screen recording is not required here. A failed model opens this way out once nothing is
    // loading: with speech in error and cleanup still loading the result is false, and it turns
    // true when that load ends. A retry makes it false again while it loads.
    return micGranted_ && accessibilityGranted_ && anyError && !loading;
}

bool SetupStep::isPolling() const
{
    return permissionTimer_->isActive();
}

QString SetupStep::sharePost()
{
    return QStringLiteral("Trying out Vornt Saffel: private voice-to-text that runs entirely on my own computer.");
}

// The post is percent-encoded first and the whole is then parsed as already encoded, so signs with
// a meaning in an address stay part of the text: "a & b" becomes "a%20%26%20b". Strict parsing
// gives an invalid address for malformed input, which the share button checks for.
QUrl SetupStep::shareUrl(const QString& post)
{
    // Bluesky's compose intent takes the whole post as its one "text" value.
    return QUrl::fromEncoded(
        QByteArrayLiteral("https://bsky.app/intent/compose?text=") + QUrl::toPercentEncoding(post), QUrl::StrictMode);
}

void SetupStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. They are ignored, so the permissions are not read again and the meter is not
    // restarted.
    if (!event->spontaneous()) {
        appear();
    }
}

void SetupStep::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising the window therefore leaves the polling and the meter running; hiding the page
    // from code, as a change of step does, stops them.
    if (!event->spontaneous()) {
        disappear();
    }
}

void SetupStep::appear()
{
    const MicrophonePermissionStatus status = PermissionChecker::microphoneStatus();
    // The status may be neither granted nor denied. Both flags are then false, and refresh()
    // offers "Grant".
    micGranted_ = status == MicrophonePermissionStatus::granted;
    micDenied_ = status == MicrophonePermissionStatus::denied;
    accessibilityGranted_ = PermissionChecker::checkAccessibility();
    if (micGranted_) {
        prepareMeter();
    }
    // The flag limits the automatic load to once for each page object, even if that load fails or
    // the page is shown again. "Retry" calls the loader directly and is not held back by it.
    if (!localIntelligenceLoadStarted_ && !requiredModelsReady()) {
        localIntelligenceLoadStarted_ = true;
        loadRequiredLocalModels();
    }
    startPermissionPolling();
    // prepareMeter refreshes too, but it is skipped without the microphone permission, so this
    // call is needed.
    refresh();
}

void SetupStep::disappear()
{
    stopPermissionPolling();
    // The next appear() starts the meter again through prepareMeter if the permission is still
    // granted.
    micLevel_->stop();
}

void SetupStep::requestMicrophone()
{
    QPointer<SetupStep> self(this);
    // With the page as context, the answer is handled on the page's thread, where its widgets may
    // be changed.
    PermissionChecker::checkMicrophone().then(this, [self](bool granted) {
        if (!self) {
            return;
        }
        self->micGranted_ = granted;
        if (granted) {
            self->prepareMeter();
        } else {
            // After a refusal the row offers "Open Settings" in place of "Grant".
            self->micDenied_ = true;
        }
        self->refresh();
    });
}

void SetupStep::prepareMeter()
{
    inputDevices_ = AudioDeviceManager::listInputDevices();
    // The list just read is handed to the lookup, so the choice is made from the same devices that
    // the picker shows.
    const auto devices = inputDevices_;
    std::optional<std::uint32_t> chosen
        = AudioDeviceManager::selectedInputDeviceID(*defaults_, [devices] { return devices; });
    // The stored choice comes first, then the system's default device, then 0, which here means
    // that no device is known.
    if (!chosen) {
        chosen = AudioDeviceManager::defaultInputDeviceID();
    }
    selectedDeviceID_ = chosen.value_or(0);

    {
        // Clearing and filling the picker changes its current index. Unblocked, that would run
        // changeDevice, which would store a device the user did not choose and restart the meter.
        // The block of braces lifts this before the meter starts.
        const QSignalBlocker blocker(devicePicker_);
        devicePicker_->clear();
        for (const auto& device : inputDevices_) {
            devicePicker_->addItem(device.name, QVariant::fromValue(device.id));
        }
        // If the chosen device is not in the list, findData gives -1 and the picker shows no
        // selection; the meter still starts with the chosen id.
        devicePicker_->setCurrentIndex(devicePicker_->findData(QVariant::fromValue(selectedDeviceID_)));
    }
    // An id of 0 is passed as "no device", leaving the choice to the monitor.
    micLevel_->start(selectedDeviceID_ == 0 ? std::nullopt : std::optional<std::uint32_t>(selectedDeviceID_));
    refresh();
}

void SetupStep::changeDevice(int index)
{
    // The index is -1 when the picker has no current item; there is no device to store then.
    if (index < 0) {
        return;
    }
    const auto id = devicePicker_->itemData(index).value<std::uint32_t>();
    selectedDeviceID_ = id;
    // Stored where prepareMeter looks it up, so the choice holds when the page is shown again.
    AudioDeviceManager::setSelectedInputDevice(id, *defaults_);
    // The running meter is stopped before it is started on the new device.
    micLevel_->stop();
    micLevel_->start(id == 0 ? std::nullopt : std::optional<std::uint32_t>(id));
}

void SetupStep::requestScreenRecording()
{
    // The access request and the settings page are opened together; the grant is noticed by the
    // polling or by the controller's signal.
    screenRecording_->requestAccess();
    PermissionChecker::openScreenRecordingSettings();
}

void SetupStep::loadRequiredLocalModels()
{
    QPointer<SetupStep> self(this);
    // The models load one after the other. whenFinished ignores the outcome, so the cleanup model
    // is loaded even if the speech model failed, and "Retry" asks for both again.
    whenFinished(models_.loadSpeechModel(), this, [self] {
        if (!self) {
            return;
        }
        // The kind is read now, so a selection changed during the first load is respected. The
        // final step is empty because the page learns about progress and errors through
        // `models_.observe`.
        whenFinished(self->models_.loadCleanupModel(self->models_.inputs().selectedCleanupModelKind), self, [] {});
    });
}

void SetupStep::startPermissionPolling()
{
    // Starting an active QTimer would begin its interval anew, so a running one is left alone.
    if (!permissionTimer_->isActive()) {
        permissionTimer_->start();
    }
}

void SetupStep::stopPermissionPolling()
{
    permissionTimer_->stop();
}

void SetupStep::pollPermissions()
{
    const bool trusted = PermissionChecker::checkAccessibility();
    // A poll can raise this flag but not lower it; a permission withdrawn while the page is open
    // shows after the next appear().
    if (trusted) {
        accessibilityGranted_ = true;
    }
    screenRecording_->refresh();
    // Both grants are needed to end the polling, so it goes on while the optional screen recording
    // is missing. The microphone is not polled: its state comes from requestMicrophone and
    // appear().
    if (trusted && screenRecording_->isGranted()) {
        stopPermissionPolling();
    }
    refresh();
}

void SetupStep::pressContinue()
{
    // Stopped before the callback, which may replace this page.
    stopPermissionPolling();
    if (onContinue_) {
        onContinue_();
    }
}

// Reads state and sets widgets but changes no flags, so it may be called at any time after
// construction and as often as needed.
void SetupStep::refresh()
{
    micRow_->setComplete(micGranted_);
    micGrant_->setVisible(!micGranted_ && !micDenied_);
    micOpenSettings_->setVisible(micDenied_);
    micSection_->setVisible(micGranted_);
    // With fewer than two devices there is nothing to choose, so the picker and its label are
    // hidden.
    devicePicker_->parentWidget()->setVisible(inputDevices_.size() >= 2);

    accessibilityRow_->setComplete(accessibilityGranted_);
    dragTile_->parentWidget()->setVisible(!accessibilityGranted_);

    const bool screenGranted = screenRecording_->isGranted();
    screenRecordingRow_->setComplete(screenGranted);
    screenRecordingNote_->setVisible(!screenGranted);

    // The spinner and "Retry" are decided from this one snapshot; the helpers called below take
    // their own.
    const auto inputs = models_.inputs();
    const bool speechLoading = inputs.speechModelState == ModelManagerState::loading;
    const bool anyError = inputs.speechModelState == ModelManagerState::error || inputs.cleanupState.isError();
    const bool spinning = speechLoading || inputs.cleanupState.isLoading();
    modelsRow_->setComplete(requiredModelsReady());
    modelsRow_->setSubtitle(localIntelligenceStatus());
    modelSpinner_->setVisible(spinning);
    // With one model in error and the other loading, the spinner shows and "Retry" waits until the
    // loading ends.
    retry_->setVisible(!spinning && anyError);
    summary_->setRows(speechModelRow(), cleanupModelRow());

    const bool complete = allComplete();
    // Exactly one of the three buttons is visible after this: "Continue" when everything is
    // complete, else "Continue Without the Models" when that is allowed, else the share button.
    const bool without = !complete && canContinueWithoutModels();
    continue_->setVisible(complete);
    continueWithout_->setVisible(without);
    share_->setVisible(!complete && !without);
}
