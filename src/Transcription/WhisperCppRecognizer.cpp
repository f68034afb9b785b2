#include "Transcription/WhisperCppRecognizer.h"

#include "Transcription/WhisperLanguageChoice.h"
#include "Support/EngineThreads.h"
#include "Support/UsableCpus.h"

#include <whisper.h>

#include <QFile>

#include <algorithm>
#include <thread>

namespace {

void installQuietLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ggml_backend_load_all();
        whisper_log_set([](ggml_log_level level, const char* text, void*) {
            if (level >= GGML_LOG_LEVEL_ERROR) {
                fputs(text, stderr);
            }
        }, nullptr);
    });
}

}  // namespace

std::expected<std::shared_ptr<WhisperCppRecognizer>, QString> WhisperCppRecognizer::load(const QString& modelPath)
{
    installQuietLogging();
    if (!QFile::exists(modelPath)) {
        return std::unexpected(QStringLiteral("The speech model file does not exist: ") + modelPath);
    }
    auto params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params_no_state(QFile::encodeName(modelPath).constData(), params);
    if (context == nullptr) {
        return std::unexpected(QStringLiteral("whisper.cpp could not load the speech model ") + modelPath);
    }
    return std::shared_ptr<WhisperCppRecognizer>(new WhisperCppRecognizer(context));
}

WhisperCppRecognizer::WhisperCppRecognizer(whisper_context* context)
    : context_(context), multilingual_(whisper_is_multilingual(context) != 0)
{
}

WhisperCppRecognizer::~WhisperCppRecognizer()
{
    for (whisper_state* state : idleStates_) {
        whisper_free_state(state);
    }
    whisper_free(context_);
}

int WhisperCppRecognizer::threadCount()
{
    return EngineThreads::threadsFor(UsableCpus::count());
}

whisper_full_params WhisperCppRecognizer::fullParams(const WhisperDecodingOptions& options, bool multilingualModel,
                                                     std::string& languageStorage)
{
    // greedy decoding at temperature 0; best_of candidates when a fallback samples
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // verbose output
    params.print_progress = options.verbose;
    params.print_realtime = options.verbose;
    params.print_timestamps = options.verbose;
    // task
    params.translate = options.translate;
    // language: whisper.cpp's own default is "en", so the setting is always passed; automatic
    // detection is the language "auto" (detect_language would return without transcribing)
    languageStorage = WhisperLanguageChoice::language(multilingualModel, options.language);
    params.language = languageStorage.c_str();
    params.detect_language = false;
    // temperature, its increment on fallback; the fallback count has no setting: whisper.cpp
    // raises the temperature by the increment up to 1.0, which with 0.2 is five fallbacks
    params.temperature = options.temperature;
    params.temperature_inc = options.temperatureIncrementOnFallback;
    // top-k: the number of sampled candidates at a fallback temperature
    params.greedy.best_of = options.topK;
    // sample length: whisper.cpp caps each window's decoding at half the text context (224
    // tokens for these models) by itself; max_tokens limits segments, not windows: no limit
    params.max_tokens = 0;
    // skip special tokens off: whisper.cpp's segment texts never carry control tokens unless
    // print_special is on; they stay out of the text
    params.print_special = false;
    // without timestamps, word timestamps
    params.no_timestamps = options.withoutTimestamps;
    params.token_timestamps = options.wordTimestamps;
    // maximum initial timestamp: none is whisper.cpp's 0 (no limit)
    params.max_initial_ts = options.maxInitialTimestamp.value_or(0.0f);
    // clip timestamps empty, no maximum window seek: the whole buffer
    params.offset_ms = 0;
    params.duration_ms = 0;
    // prompt and prefix tokens: none; no carried context between windows
    params.initial_prompt = nullptr;
    params.prompt_tokens = nullptr;
    params.prompt_n_tokens = 0;
    params.no_context = true;
    // suppress blank, suppressed (non-speech) tokens
    params.suppress_blank = options.suppressBlank;
    params.suppress_nst = !options.suppressTokens.empty();
    // compression-ratio threshold: whisper.cpp judges repetition by token entropy instead, with
    // the same 2.4 threshold
    params.entropy_thold = options.compressionRatioThreshold;
    params.logprob_thold = options.logProbThreshold;
    params.no_speech_thold = options.noSpeechThreshold;
    // concurrent workers: none given, whisper.cpp's threads of one call
    params.n_threads = options.concurrentWorkerCount.value_or(threadCount());
    // no settings in whisper.cpp: use prefill prompt (the start-of-transcript prefix is always
    // decoded), prefill cache, window clip time, first-token log-probability threshold,
    // chunking strategy (whisper.cpp seeks through the buffer in 30 s windows itself)
    params.single_segment = false;
    return params;
}

whisper_state* WhisperCppRecognizer::takeState()
{
    {
        std::lock_guard lock(mutex_);
        if (!idleStates_.empty()) {
            whisper_state* state = idleStates_.back();
            idleStates_.pop_back();
            return state;
        }
    }
    return whisper_init_state(context_);
}

void WhisperCppRecognizer::giveBack(whisper_state* state)
{
    std::lock_guard lock(mutex_);
    idleStates_.push_back(state);
}

std::expected<QStringList, QString> WhisperCppRecognizer::transcribe(const std::vector<float>& samples,
                                                                     const WhisperDecodingOptions& options)
{
    if (samples.empty()) {
        return QStringList();
    }
    whisper_state* state = takeState();
    if (state == nullptr) {
        return std::unexpected(QStringLiteral("whisper.cpp could not create a decoding state."));
    }
    std::string language;
    const whisper_full_params params = fullParams(options, multilingual_, language);
    // how the threads wait, from how busy the CPUs are now
    EngineThreads::forNextComputation();
    const int status = whisper_full_with_state(context_, state, params, samples.data(), int(samples.size()));
    if (status != 0) {
        whisper_free_state(state);
        return std::unexpected(QStringLiteral("whisper.cpp failed to transcribe (status %1).").arg(status));
    }
    QStringList texts;
    const int segments = whisper_full_n_segments_from_state(state);
    for (int i = 0; i < segments; ++i) {
        texts.append(QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i)));
    }
    giveBack(state);
    return texts;
}
