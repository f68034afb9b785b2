/*
 * Sends one dictation to the cleanup backend and turns whatever comes back into a result.
 * cleanWithPerformance wraps the transcript, starts the backend call and returns a future at once;
 * a callback later sanitizes the answer and fills in the result. There are three ends: the
 * sanitized answer, the raw text with the exchange when the answer was of no use, and the raw text
 * alone when no answer came. The callback holds its own copies of what it needs, so it can answer
 * the future even if the cleaner has been deleted meanwhile.
 */
#include "Cleanup/TextCleaner.h"

#include "Cleanup/CleanupPromptMarkup.h"
#include "Cleanup/CorrectionStore.h"
#include "Cleanup/DefaultCleanupPrompt.h"
#include "Cleanup/LocalLLMCleanupBackend.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>

namespace {

double seconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e9;
}

// Two clock readings in a row: the post-processing time of a result without an answer.
double backToBackReadings()
{
    QElapsedTimer clock;
    clock.start();
    return seconds(clock.nsecsElapsed());
}

} // namespace

TextCleaner::TextCleaner(
    std::shared_ptr<CleanupBackend> localBackend, std::shared_ptr<CorrectionStore> correctionStore, QObject* parent)
    : QObject(parent)
    , localBackend_(std::move(localBackend))
    , correctionStore_(std::move(correctionStore))
{
}

TextCleaner::TextCleaner(std::shared_ptr<TextCleaningManaging> cleanupManager,
    std::shared_ptr<CorrectionStore> correctionStore, QObject* parent)
    : TextCleaner(std::shared_ptr<CleanupBackend>(std::make_shared<LocalLLMCleanupBackend>(std::move(cleanupManager))),
        std::move(correctionStore), parent)
{
}

QString TextCleaner::effectivePrompt(const QString& basePrompt, std::optional<LocalCleanupModelKind>)
{
    return basePrompt;
}

QString TextCleaner::formatCleanupInput(const QString& userInput)
{
    // The transcript is neutralized before it is wrapped: a closing tag inside it would otherwise
    // end the input section early, and the words after it would stand outside the input.
    return QStringLiteral("<USER-INPUT>\n") + CleanupPromptMarkup::neutralized(userInput)
        + QStringLiteral("\n</USER-INPUT>");
}

QString TextCleaner::sanitizeCleanupOutput(const QString& output)
{
    // flags inside the patterns; created once, on first use (thread-safe static initialization)
    static const QRegularExpression thinkBlock(QStringLiteral(R"((?is)<think\b[^>]*>.*?</think>)"));
    static const QRegularExpression leadingThinkTag(QStringLiteral(R"((?is)^\s*<think\b[^>]*>)"));
    QString text = output;
    // Closed blocks have to go first. The second pattern matches an opening tag whether or not a
    // closing one follows, so in the other order a closed block followed by "Hi" would give
    // nothing instead of "Hi". The lazy match keeps text that stands between two blocks.
    if (thinkBlock.isValid()) {
        text.replace(thinkBlock, QString());
    }
    if (leadingThinkTag.isValid()) {
        const auto match = leadingThinkTag.match(text);
        if (match.hasMatch()) {
            // The pattern is anchored to the start of the text, so the match begins at 0 and this
            // leaves an empty string, which cleanWithPerformance treats as an unusable answer.
            text = text.left(match.capturedStart());
        }
    }
    return text.trimmed();
}

void TextCleaner::log(const QString& message) const
{
    if (debugLogger) {
        debugLogger(DebugLogCategory::cleanup, message);
    }
}

void TextCleaner::logCleanupTranscript(const QString& prompt, const QString& input, const QString& rawOutput,
    const QString& sanitizedOutput, const QString& finalOutput) const
{
    // Checked first so that the long text is not put together when nobody takes it.
    if (!sensitiveDebugLogger) {
        return;
    }
    sensitiveDebugLogger(DebugLogCategory::cleanup,
        QStringLiteral("Cleanup LLM transcript:\nSystem prompt:\n") + prompt + QStringLiteral("\n\n") + input
            + QStringLiteral("\n\nRaw model output:\n") + rawOutput + QStringLiteral("\n\nSanitized model output:\n")
            + sanitizedOutput + QStringLiteral("\n\nFinal cleaned output:\n") + finalOutput);
}

QFuture<TextCleanerResult> TextCleaner::cleanWithPerformance(
    const QString& text, const std::optional<QString>& prompt, std::optional<LocalCleanupModelKind> modelKind)
{
    MainThread::assertCurrent();
    auto promise = std::make_shared<QPromise<TextCleanerResult>>();
    promise->start();
    QFuture<TextCleanerResult> future = promise->future();

    const QString sentPrompt = effectivePrompt(prompt.value_or(defaultCleanupPrompt()), modelKind);
    const QString userMessage = formatCleanupInput(text);
    auto modelClock = std::make_shared<QElapsedTimer>();
    modelClock->start();
    QFuture<CleanupBackend::CleanResult> call = localBackend_->clean(userMessage, sentPrompt, modelKind);

    // The cleaner may be deleted while the model works. The callback reaches it only through this
    // pointer, and only to log: sanitizing is static and deliver owns the promise.
    QPointer<TextCleaner> guard(this);
    auto deliver = [promise](TextCleanerResult result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    auto unavailable = [guard, text, deliver] {
        const double postProcess = backToBackReadings();
        if (guard) {
            guard->log(QStringLiteral("Cleanup backend unavailable, returning raw transcription."));
        }
        deliver({ text, { std::nullopt, postProcess }, std::nullopt, true });
    };

    FutureCallback::whenFinished(call, nullptr, [=](QFuture<CleanupBackend::CleanResult> finished) {
        const auto outcome = FutureCallback::resultOf(finished);
        // The call ended without a value, so there is not even an error to look at; it counts as
        // an unavailable backend.
        if (!outcome) {
            return unavailable();
        }
        if (outcome->has_value()) {
            const QString& answer = **outcome;
            // Read before sanitizing, so that the model call and the work after it are timed
            // apart.
            const double modelCall = seconds(modelClock->nsecsElapsed());
            QElapsedTimer postClock;
            postClock.start();
            const QString sanitized = sanitizeCleanupOutput(answer);
            if (sanitized != answer && guard) {
                guard->log(QStringLiteral("Stripped model reasoning tags from cleanup output."));
            }
            if (sanitized.isEmpty()) {
                // an answer that was nothing but reasoning would paste nothing and lose the
                // dictation: it is as unusable as an empty answer
                if (guard) {
                    guard->log(QStringLiteral("Cleanup model returned unusable output, returning raw transcription."));
                    guard->logCleanupTranscript(sentPrompt, userMessage, answer, sanitized, text);
                }
                return deliver({ text, { modelCall, seconds(postClock.nsecsElapsed()) },
                    TextCleanerTranscript { sentPrompt, userMessage, answer }, true });
            }
            if (guard) {
                guard->logCleanupTranscript(sentPrompt, userMessage, answer, sanitized, sanitized);
            }
            return deliver({ sanitized, { modelCall, seconds(postClock.nsecsElapsed()) },
                TextCleanerTranscript { sentPrompt, userMessage, answer }, false });
        }
        const CleanupBackendError& error = outcome->error();
        // Only this error case is treated as carrying an answer worth showing in the transcript;
        // the others end like a backend that gave nothing.
        if (error.errorCase() != CleanupBackendError::Case::unusableOutput) {
            return unavailable();
        }
        const double postProcess = backToBackReadings();
        const double modelCall = seconds(modelClock->nsecsElapsed());
        const QString rawOutput = error.rawOutput();
        const QString sanitized = sanitizeCleanupOutput(rawOutput);
        if (guard) {
            guard->log(QStringLiteral("Cleanup model returned unusable output, returning raw transcription."));
            guard->logCleanupTranscript(sentPrompt, userMessage, rawOutput, sanitized, text);
        }
        // The raw text is returned even if something is left of the sanitized output, which is
        // used here for the log alone.
        deliver(
            { text, { modelCall, postProcess }, TextCleanerTranscript { sentPrompt, userMessage, rawOutput }, true });
    });
    return future;
}
