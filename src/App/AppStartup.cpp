// Start-up: the one asynchronous start of the application after construction.
#include "App/AppStartup.h"

#include "App/AppSettings.h"
#include "App/AppWindows.h"
#include "App/ChordRoad.h"
#include "App/DictationRoad.h"
#include "App/LoginItemRegistration.h"
#include "App/OverlayMessage.h"
#include "App/QuestionRoad.h"
#include "App/RecordingOverlayController.h"
#include "App/SaffelChatRoad.h"
#include "App/WhatsNewAnnouncement.h"
#include "Audio/AudioInputWatch.h"
#include "Audio/AudioRecorder.h"
#include "Debug/DebugLogStore.h"
#include "Input/FocusedElementLocator.h"
#include "Platform/AlertPresenter.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/LoginItem.h"
#include "Platform/PermissionChecker.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

AppStartup::AppStartup(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

AppStartup::~AppStartup() = default;

void AppStartup::log(DebugLogCategory category, const QString& message)
{
    services_.debugLogStore->record(category, message);
}

void AppStartup::presentWhatsNewIfPending()
{
    if (whatsNewPending_) {
        // on the next turn, over the window now shown
        whatsNewPending_ = false;
        MainThread::post(QPointer<AppStartup>(this), [](AppStartup& self) { self.presentWhatsNew(); });
    }
}

bool AppStartup::registerLoginItem(bool evenIfDoneBefore)
{
    UserDefaults& defaults = *UserDefaults::standard();
    LoginItem* item = DesktopPlatform::services().loginItem.get();
    const auto logger = DebugLogStore::logger(services_.debugLogStore.get());
    const auto outcome = evenIfDoneBefore ? LoginItemRegistration::registerNow(defaults, item, logger)
                                          : LoginItemRegistration::registerIfNeeded(defaults, item, logger);
    return outcome != LoginItemRegistration::Outcome::failed;
}

QFuture<void> AppStartup::initialize(bool skipPermissionPrompts)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // once started, the archive search's cache is built in the background
    FutureCallback::whenFinished(
        done->future(), this, [this](const QFuture<void>&) { services_.question->buildArchiveSearchCache(); });

    // 1. the login item: an entry left by an uninstalled app is dropped (and the next installed
    //    start registers again), then it is registered once per installation (the flag is stored
    //    only once it is written; a build's executable is never registered). The files are read
    //    and written on a worker, start-up does not wait for them.
    if (const std::shared_ptr<LoginItem> item = DesktopPlatform::services().loginItem) {
        struct LoginItemStart {
            std::expected<bool, PlatformError> dropped = false;
            std::optional<std::expected<void, PlatformError>> written;
        };
        const bool needed = LoginItemRegistration::isNeeded(*UserDefaults::standard());
        const QFuture<LoginItemStart> started = QtConcurrent::run(BackgroundWork::pool(), [item, needed] {
            LoginItemStart outcome;
            outcome.dropped = item->removeIfProgramGone();
            if (needed || outcome.dropped.value_or(false)) {
                outcome.written = LoginItemRegistration::write(item.get());
            }
            return outcome;
        });
        FutureCallback::whenFinished(started, this, [this](const QFuture<LoginItemStart>& result) {
            const LoginItemStart outcome = FutureCallback::resultOf(result).value_or(LoginItemStart {});
            const auto logger = DebugLogStore::logger(services_.debugLogStore.get());
            if (!outcome.dropped) {
                logger(DebugLogCategory::model,
                    QStringLiteral("The launch-at-login entry could not be checked: ")
                        + outcome.dropped.error().localizedDescription);
            } else if (*outcome.dropped) {
                logger(DebugLogCategory::model,
                    QStringLiteral("Removed the launch-at-login entry: the program it starts is gone."));
                UserDefaults::standard()->set(AppSettings::Keys::hasSetLaunchAtLogin, false);
            }
            if (outcome.written) {
                LoginItemRegistration::record(*UserDefaults::standard(), *outcome.written, logger);
            }
        });
    } else if (LoginItemRegistration::isNeeded(*UserDefaults::standard())) {
        LoginItemRegistration::record(*UserDefaults::standard(), LoginItemRegistration::write(nullptr),
            DebugLogStore::logger(services_.debugLogStore.get()));
    }

    // 2. permissions
    if (skipPermissionPrompts) {
        continueInitialization(done);
        return done->future();
    }
    // The probes ask the sound server, the accessibility bus and the X server (each bounded, but
    // up to seconds when one hangs): they run on a worker, start-up goes on when they answer.
    struct Granted {
        bool microphone = false;
        bool accessibilityAndKeys = false;
    };
    const auto inputMonitoring = services_.inputMonitoringChecker;
    const QFuture<Granted> granted = QtConcurrent::run(BackgroundWork::pool(), [inputMonitoring] {
        Granted answers;
        answers.microphone = PermissionChecker::checkMicrophone().result();
        answers.accessibilityAndKeys = PermissionChecker::checkAccessibility() && inputMonitoring && inputMonitoring();
        return answers;
    });
    FutureCallback::whenFinished(granted, this, [this, done](const QFuture<Granted>& answers) {
        const Granted found = FutureCallback::resultOf(answers).value_or(Granted {});
        // On the desktop "no microphone" means no sound server or no input source yet (a login
        // that races the sound server, a USB microphone plugged in later): start-up goes on, the
        // sources are watched, and a dictation without one says so.
        if (!found.microphone) {
            log(DebugLogCategory::model,
                QStringLiteral("No audio input source is reachable yet; start-up goes on and "
                               "the app watches for one."));
        }
        if (!found.accessibilityAndKeys) {
            services_.showSettings();
        }
        continueInitialization(done);
    });
    return done->future();
}

void AppStartup::continueInitialization(std::shared_ptr<QPromise<void>> done)
{
    // 3. What's New: presented over the main window when start-up shows it (a box shown now
    //    would end up behind it); start-up does not wait for it
    if (services_.showWhatsNew()) {
        services_.setShowWhatsNew(false);
        whatsNewPending_ = true;
    }

    // 4. the chat panel's hooks
    services_.windows->installSaffelChatHooks(services_.saffelChat->saffelChatHooks());

    // 5. the overlay's callbacks
    QPointer<AppStartup> self(this);
    RecordingOverlayController& overlay = *services_.overlay;
    overlay.onNoSoundSettingsTapped = [self] {
        if (self) {
            self->services_.showSettings();
        }
    };
    overlay.onAlwaysAllowPaste = [self] {
        if (self) {
            self->services_.dictation->alwaysAllowLastPasteTarget();
        }
    };

    // 6. audio warm-up (and the watch of the sound server's sources), 7. paste-target tracking
    services_.audioRecorder->prewarm();
    services_.audioInputWatch->start();
    FocusedElementLocator::startPasteTargetTracking();

    // 8.–10.
    services_.setStatus(AppStatus::loading);
    const bool onboardingCompleted = services_.settings->onboardingCompleted();
    if (onboardingCompleted) {
        overlay.show(OverlayMessage::modelLoading());
    }
    log(DebugLogCategory::model, QStringLiteral("App initialization started."));

    // 11. the speech model, loaded on a worker; the chord monitor starts at once: a dictation
    //     begun while the model loads records as usual and is transcribed once the model is in
    const QFuture<void> load = services_.restorePreferredSpeechModelIfNeeded(services_.settings->speechModel());
    services_.chords->startHotkeyMonitor();
    FutureCallback::whenFinished(load, this, [this, done, onboardingCompleted](const QFuture<void>&) {
        // 12. (a dictation begun meanwhile keeps its pill)
        if (onboardingCompleted) {
            services_.overlay->dismissIfShowing(OverlayMessage::modelLoading());
        }
        // 13. only with the model ready: the cleanup model, the call detector
        if (services_.modelManager->state() != ModelManagerState::ready) {
            done->finish();
            return;
        }
        services_.recoverInterruptedMeetings();
        FutureCallback::whenFinished(services_.refreshCleanupModelState(), this, [this, done](const QFuture<void>&) {
            services_.dictation->warmCleanupPrompt();
            services_.setupMeetingDetector();
            done->finish();
        });
    });
}

void AppStartup::presentWhatsNew()
{
    AlertPresenter* alerts = DesktopPlatform::services().alerts.get();
    if (alerts == nullptr) {
        log(DebugLogCategory::model, QStringLiteral("What's New could not be shown: no alerts on this desktop."));
        return;
    }
    // seen once the user has answered it: an announcement that never came on screen (the app
    // quit first) is due again at the next launch
    QPointer<AppStartup> self(this);
    alerts->present(WhatsNewAnnouncement::alert(), [self](int button) {
        if (!self) {
            return;
        }
        self->services_.settings->setHasSeenMeetingTranscriptAnnouncement(true);
        if (button == WhatsNewAnnouncement::openMeetingsButton) {
            self->services_.showMainWindow();
        }
    });
}
