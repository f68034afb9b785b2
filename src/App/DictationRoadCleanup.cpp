// The cleanup of a transcript: the prompt for the current settings and correction lists, and
// the one call to the local model of a dictation (the voice chat's too).
#include "App/DictationRoad.h"

#include "App/AppSettings.h"
#include "Cleanup/CleanupPromptBuilder.h"
#include "Cleanup/CorrectionStore.h"
#include "Cleanup/TextCleaner.h"
#include "Cleanup/TextCleanupManager.h"
#include "Support/FutureCallback.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPromise>

QString DictationRoad::languageName(const QString& code)
{
    // QLocale turns a code it doesn't recognise into the C locale, which the test below catches so
    // that the code goes into the prompt as it stands; "de" gives "German".
    const QLocale locale(code);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return code;
    }
    return QLocale::languageToString(locale.language());
}

QString DictationRoad::languageAwareCleanupPrompt() const
{
    const QString prompt = settings().cleanupPrompt();
    const QString language = settings().preferredLanguage();
    if (language == QLatin1String("auto") || language == QLatin1String("en")) {
        return prompt;
    }
    // The sentence follows the user's own prompt after a blank line, so with "nl" the prompt ends
    // "The transcription is in Dutch. Preserve the original language…".
    return prompt + QStringLiteral("\n\nThe transcription is in ") + languageName(language)
        + QStringLiteral(". Preserve the original language — do not translate to English.");
}

// Settings and correction lists are read anew on each call, so two calls give the same prompt only
// while none of them changes in between.
CleanupPromptComponents DictationRoad::activeCleanupPromptComponents(
    const std::optional<OCRContext>& windowContext) const
{
    return services_.cleanupPromptBuilder->buildPromptComponents(languageAwareCleanupPrompt(), windowContext,
        services_.correctionStore->preferredTranscriptions(), services_.correctionStore->commonlyMisheard(),
        settings().frontmostWindowContextEnabled());
}

QStringList DictationRoad::ocrCustomWords() const
{
    return services_.correctionStore->preferredOCRCustomWords();
}

// Tries the cheap ways out in order: the override, cleanup switched off, model not ready. Only
// after these is the prompt built and the model asked. The two flags of the answer tell the
// outcomes apart.
QFuture<DictationRoad::CleanupAnswer> DictationRoad::cleanedTranscriptionResult(
    const QString& text, const std::optional<OCRContext>& windowContext)
{
    if (cleanedTranscriptionResultOverride) {
        return cleanedTranscriptionResultOverride(text, windowContext);
    }
    // Cleanup switched off is no failure: the raw text comes back with both flags false, and the
    // prompt is the plain setting without the language sentence.
    if (!settings().cleanupEnabled()) {
        return QtFuture::makeReadyFuture(CleanupAnswer { text, settings().cleanupPrompt(), false, false });
    }
    if (!textCleanupManager().isReady()) {
        // A dictation never waits for a model: the raw text goes out now, and the model loads
        // (or downloads, once) in the background for the next one.
        const CleanupModelState& state = textCleanupManager().state();
        log(DebugLogCategory::cleanup,
            QStringLiteral("Cleanup model not ready (") + state.description()
                + QStringLiteral("), returning raw transcription."));
        // A load is started only from idle or error, so one under way isn't started twice, and a
        // failed one is tried again at the next dictation.
        if (state.isIdle() || state.isError()) {
            textCleanupManager().startLoad(textCleanupManager().selectedCleanupModelKind());
        }
        if (activePerformanceTrace_) {
            activePerformanceTrace_->prefill = QStringLiteral("skipped(model not ready)");
        }
        // Unlike the switched-off case this counts as a fallback: cleanup was wanted, but no model
        // run was attempted.
        return QtFuture::makeReadyFuture(CleanupAnswer { text, languageAwareCleanupPrompt(), false, true });
    }
    QElapsedTimer timer;
    timer.start();
    // The timer covers only the building of the prompt; nanoseconds become seconds, so 2,500,000
    // ns is stored as 0.0025.
    const QString prompt = activeCleanupPromptComponents(windowContext).fullPrompt();
    if (activePerformanceTrace_) {
        activePerformanceTrace_->promptBuildDuration = double(timer.nsecsElapsed()) / 1e9;
    }
    // QPromise can't be copied, so a shared pointer lets the callback hold it until the model
    // answers. A promise destroyed unfinished cancels its future, so readers must cope with a
    // future that has no result.
    auto promise = std::make_shared<QPromise<CleanupAnswer>>();
    promise->start();
    QFuture<CleanupAnswer> result = promise->future();
    FutureCallback::whenFinished(
        services_.textCleaner->cleanWithPerformance(text, prompt, textCleanupManager().selectedCleanupModelKind()),
        this, [this, promise, text, prompt](const QFuture<TextCleanerResult>& future) {
            const auto cleaned = FutureCallback::resultOf(future);
            // Tested again because the trace may have been completed and dropped while the model
            // ran.
            if (activePerformanceTrace_) {
                activePerformanceTrace_->modelCallDuration
                    = cleaned ? cleaned->performance.modelCallDuration : std::nullopt;
                activePerformanceTrace_->postProcessDuration
                    = cleaned ? cleaned->performance.postProcessDuration : std::nullopt;
                const QString& use = textCleanupManager().lastProbePrefillUse();
                activePerformanceTrace_->prefill = use.isEmpty() ? QStringLiteral("skipped(no model run)") : use;
            }
            // Read when the answer arrives, not when the model was asked, so a model no longer
            // ready by then gives false.
            const bool attempted = textCleanupManager().isReady();
            // Without a result from the cleaner the raw text goes out, marked as a fallback, so
            // the user's words aren't lost.
            promise->addResult(cleaned ? CleanupAnswer { cleaned->text, prompt, attempted, cleaned->usedFallback }
                                       : CleanupAnswer { text, prompt, attempted, true });
            promise->finish();
        });
    return result;
}

// Runs the same cleanup without window text and passes on only the text, dropping the prompt and
// the flags.
QFuture<QString> DictationRoad::cleanedTranscription(const QString& text)
{
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> result = promise->future();
    FutureCallback::whenFinished(
        cleanedTranscriptionResult(text, std::nullopt), this, [promise, text](const QFuture<CleanupAnswer>& future) {
            const auto answer = FutureCallback::resultOf(future);
            // A cleanup that ended without an answer yields the text as it came in.
            promise->addResult(answer ? answer->text : text);
            promise->finish();
        });
    return result;
}
