/*
 * Puts batch transcriptions in line so that the model manager gets one at a time. transcribe()
 * returns a future at once and queues a task; the task takes the semaphore and starts the
 * manager's own asynchronous call, whose continuation gives the semaphore back and fulfils the
 * promise. The queue alone would not do, since its task ends before the engine has answered.
 */
#include "Transcription/SpeechTranscriber.h"

#include "Support/SerialQueue.h"
#include "Transcription/ModelManager.h"

#include <QPromise>

SpeechTranscriber::SpeechTranscriber(ModelManager* modelManager)
    : modelManager_(modelManager)
    , semaphore_(std::make_shared<std::binary_semaphore>(1))
    , serialQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.murmelfink.transcriber")))
{
}

SpeechTranscriber::~SpeechTranscriber() = default;

QString SpeechTranscriber::removeArtifacts(const QString& text)
{
    static const QStringList artifacts {
        QStringLiteral("[BLANK_AUDIO]"),
        QStringLiteral("[NO_SPEECH]"),
        QStringLiteral("(blank audio)"),
        QStringLiteral("(no speech)"),
        QStringLiteral("[MUSIC]"),
        QStringLiteral("[APPLAUSE]"),
        QStringLiteral("[LAUGHTER]"),
    };
    QString result = text;
    for (const QString& artifact : artifacts) {
        // Matches exact case only, so "[music]" stays. Text made up of nothing but markers comes
        // out empty.
        result.remove(artifact, Qt::CaseSensitive);
    }
    return result.trimmed();
}

std::shared_ptr<void> SpeechTranscriber::keepReady() const
{
    return modelManager_->keepReadyForTranscription();
}

QFuture<std::optional<QString>> SpeechTranscriber::transcribe(
    std::vector<float> audioBuffer, std::optional<QString> language)
{
    if (audioBuffer.empty()) {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    // Shared, as both the queued task and the continuation hold it.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    serialQueue_->async([manager = modelManager_, semaphore = semaphore_, promise, samples = std::move(audioBuffer),
                            language]() mutable {
        // blocks this queue (never the caller) until the previous engine call has returned
        semaphore->acquire();
        manager->transcribe(std::move(samples), language).then([semaphore, promise](std::optional<QString> text) {
            // Released before the result is published, so the next call need not wait for this
            // one's receivers.
            semaphore->release();
            promise->addResult(text);
            promise->finish();
        });
    });
    return future;
}
