// The voice chat's recording: one press of the chat chord begins it, the next ends it; meanwhile
// the frontmost window is captured when it begins and after every left click in another window.
// The recording has a recorder of its own and never takes the shared speech pipeline.
#include "App/SaffelChatRoad.h"

#include "App/AppSettings.h"
#include "Audio/AudioRecorder.h"
#include "Audio/SoundEffects.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Context/WindowCaptureService.h"
#include "Debug/DebugLogStore.h"
#include "Meeting/MeetingTimerSource.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WindowListService.h"
#include "SaffelChat/SaffelChatSession.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

// The picture of a window captured at twice its size, at the window's own size.
QImage saffelChatWindowPicture(const QImage& captured)
{
    return captured.scaled(
        captured.width() / 2, captured.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

void SaffelChatRoad::beginSaffelChatRecording()
{
    // The keys first, read off the main thread; a press while they are read takes the start back.
    if (startAwaitingKeys_) {
        startAwaitingKeys_.reset();
        return;
    }
    const int start = ++startsAwaitingKeys_;
    startAwaitingKeys_ = start;
    services_.whenIntegrationKeysLoaded(this, [this, start] {
        if (startAwaitingKeys_ == start) {
            startAwaitingKeys_.reset();
            beginSaffelChatRecordingWithKeys();
        }
    });
}

void SaffelChatRoad::beginSaffelChatRecordingWithKeys()
{
    if (!services_.settings->saffelChatEnabled()) {
        return;
    }
    SaffelChatSession& chat = services_.session();
    if (services_.settings->saffelChatApiKey().isEmpty()
        || services_.settings->keychainError(AppSettings::Keys::saffelChatApiKey)) {
        // nothing could be sent: the bubble says so, with its way to Settings, and nothing records
        log(DebugLogCategory::hotkey, QStringLiteral("Zazovor Orevuzo start skipped because no Zo API key is stored."));
        chat.reportMissingKey();
        services_.windows->showSaffelChat(chat);
        return;
    }
    if (!services_.canStartSpeechAnalyzerConsumer()) {
        log(DebugLogCategory::hotkey,
            QStringLiteral("Zazovor Orevuzo start skipped because the SpeechAnalyzer model is loading."));
        return;
    }

    ++saffelChatRecordingNumber_;
    chat.setReviewingContext(false);
    chat.setCapturedCommand(std::nullopt);
    chat.setCapturedScreenContext(std::nullopt);
    chat.setCapturedScreenshots({});
    chat.setCapturedContextTexts({});
    chat.setCapturedAppNames({});
    chat.preCapturedScreenContexts.clear();

    if (services_.settings->saffelChatIncludeScreenContext()) {
        captureContextForBundler();
        const std::shared_ptr<GlobalClickMonitor> clicks
            = services_.clickMonitor ? services_.clickMonitor : DesktopPlatform::services().clickMonitor;
        if (clicks) {
            const std::shared_ptr<MeetingTimerSource> timers
                = services_.timers ? services_.timers : MeetingTimerSource::mainRunLoop();
            contextCaptureMonitor_
                = clicks->installLeftMouseDownMonitor([weakSelf = QPointer<SaffelChatRoad>(this), timers] {
                      if (!weakSelf) {
                          return;
                      }
                      timers->schedule(saffelChatCaptureDelay, false, weakSelf.data(), [weakSelf] {
                          if (weakSelf && weakSelf->saffelChatRecorder_) {
                              weakSelf->captureContextForBundler();
                          }
                      });
                  });
        }
    }

    std::shared_ptr<AudioRecorder> recorder
        = services_.recorderFactory ? services_.recorderFactory() : std::make_shared<AudioRecorder>();
    recorder->targetDeviceID = services_.selectedInputDeviceID();
    recorder->prewarm();
    // the engine makes its working state while the user speaks
    std::shared_ptr<void> engineHold = services_.keepSpeechEngineReady ? services_.keepSpeechEngineReady() : nullptr;
    if (const auto started = recorder->startRecording(); !started) {
        // nothing records: no recording is shown, nothing of it is kept, and the panel says why
        contextCaptureMonitor_.reset();
        lastCapturedWindowTitle_.reset();
        ++saffelChatRecordingNumber_;
        chat.setCapturedAppNames({});
        log(DebugLogCategory::hotkey,
            QStringLiteral("Zazovor Orevuzo recording failed to start: ") + started.error().descriptionWithCause());
        SaffelChatMessage message;
        message.role = SaffelChatMessage::Role::assistant;
        message.text = QStringLiteral("Error: ") + started.error().localizedDescription();
        message.timestamp = services_.clock();
        QList<SaffelChatMessage> messages = chat.messages();
        messages.append(std::move(message));
        chat.setMessages(std::move(messages));
        services_.windows->showSaffelChat(chat);
        return;
    }

    saffelChatRecorder_ = std::move(recorder);
    speechEngineHold_ = std::move(engineHold);
    chat.setRecording(true);
    services_.soundEffects().playStart();
    services_.windows->showSaffelChat(chat);
    log(DebugLogCategory::hotkey, QStringLiteral("Zazovor Orevuzo recording started."));
}

void SaffelChatRoad::captureContextForBundler()
{
    const std::shared_ptr<WindowListService> windowList
        = services_.windowList ? services_.windowList : DesktopPlatform::services().windows;
    if (!windowList) {
        return;
    }
    // The desktop is asked on a worker: on GNOME and KDE the answer comes over the accessibility
    // bus, which may take more than a second. The answer counts while its recording runs and no
    // later answer came in first.
    const int recording = saffelChatRecordingNumber_;
    const int ask = ++activeApplicationAsks_;
    ++saffelChatCapturesInFlight_;
    const QPointer<SaffelChatRoad> weakSelf(this);
    BackgroundWork::pool()->start([weakSelf, windowList, recording, ask] {
        std::optional<WindowListService::ActiveApplication> application = windowList->activeApplication();
        MainThread::post(weakSelf, [application = std::move(application), recording, ask](SaffelChatRoad& road) {
            --road.saffelChatCapturesInFlight_;
            if (ask < road.latestActiveApplicationAnswer_ || recording != road.saffelChatRecordingNumber_) {
                return;
            }
            road.latestActiveApplicationAnswer_ = ask;
            if (application) {
                road.captureActiveApplication(*application, recording);
            }
        });
    });
}

void SaffelChatRoad::captureActiveApplication(const WindowListService::ActiveApplication& application, int recording)
{
    if (application.bundleIdentifier.isEmpty() || application.processID == QCoreApplication::applicationPid()) {
        return;
    }
    const QString key = application.bundleIdentifier + QLatin1Char(':') + application.windowTitle;
    if (lastCapturedWindowTitle_ == key) {
        return;
    }
    // (an answer that comes once the recording has ended still adds to its bundle; the key is
    // kept only while a recording runs)
    if (saffelChatRecorder_) {
        lastCapturedWindowTitle_ = key;
    }

    const QString name = application.localizedName.isEmpty() ? QStringLiteral("Unknown") : application.localizedName;
    SaffelChatSession& chat = services_.session();
    QStringList names = chat.capturedAppNames();
    names << name;
    chat.setCapturedAppNames(std::move(names));

    // The picture, then the text, of whatever window is in front when each is taken; both are
    // dropped once another recording has begun.
    const std::shared_ptr<WindowCaptureServing> capture
        = services_.windowCaptureFactory ? services_.windowCaptureFactory() : std::make_shared<WindowCaptureService>();
    ++saffelChatCapturesInFlight_;
    const QPointer<SaffelChatRoad> weakSelf(this);
    const auto picture = QtConcurrent::run(FrontmostWindowOCRService::executor(), [capture] {
        return capture ? capture->captureFrontmostWindowImage()
                       : std::expected<std::optional<QImage>, PlatformError>(std::nullopt);
    });
    FutureCallback::whenFinished(picture, this, [weakSelf, recording, name](auto finished) {
        // a failed capture or no window adds no picture
        const std::optional<QImage> image = FutureCallback::resultOf(finished).and_then(
            [](const auto& captured) { return captured.value_or(std::nullopt); });
        if (image && !image->isNull() && weakSelf->saffelChatRecordingNumber_ == recording) {
            SaffelChatSession& session = weakSelf->services_.session();
            QList<QImage> pictures = session.capturedScreenshots();
            pictures << saffelChatWindowPicture(*image);
            session.setCapturedScreenshots(std::move(pictures));
        }
        FutureCallback::whenFinished(weakSelf->services_.frontmostWindowOCRService->captureContext({}), weakSelf.data(),
            [weakSelf, recording, name](QFuture<std::optional<OCRContext>> recognized) {
                const auto context = FutureCallback::resultOf(recognized).value_or(std::nullopt);
                if (context && weakSelf->saffelChatRecordingNumber_ == recording) {
                    weakSelf->services_.session().preCapturedScreenContexts.append(context->windowContents);
                }
                --weakSelf->saffelChatCapturesInFlight_;
                weakSelf->log(DebugLogCategory::ocr, QStringLiteral("Zazovor orevuzo captured: ") + name);
            });
    });
}

void SaffelChatRoad::endSaffelChatRecording()
{
    if (!saffelChatRecorder_) {
        return;
    }
    SaffelChatSession& chat = services_.session();
    chat.setRecording(false);
    chat.setTranscribing(true);
    const std::shared_ptr<AudioRecorder> recorder = std::exchange(saffelChatRecorder_, nullptr);
    std::shared_ptr<void> engineHold = std::exchange(speechEngineHold_, nullptr);

    contextCaptureMonitor_.reset();
    lastCapturedWindowTitle_.reset();
    // the chat chord stays bound only while the chat is switched on
    services_.updateChordBindings();

    services_.soundEffects().playStop();
    log(DebugLogCategory::hotkey, QStringLiteral("Zazovor Orevuzo recording stopped."));

    const QPointer<SaffelChatRoad> weakSelf(this);
    FutureCallback::whenFinished(recorder->stopRecording(), this,
        [weakSelf, recorder, engineHold = std::move(engineHold)](QFuture<std::vector<float>> stopped) mutable {
            std::vector<float> samples = FutureCallback::resultOf(stopped).value_or(std::vector<float>());
            SaffelChatSession& session = weakSelf->services_.session();
            FutureCallback::whenFinished(session.processRecording(std::move(samples), std::move(engineHold)),
                weakSelf.data(), [weakSelf](QFuture<void>) { weakSelf->services_.windows->showSaffelChatIfOpen(); });
        });
}
