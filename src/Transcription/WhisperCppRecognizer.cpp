#include "Transcription/WhisperCppRecognizer.h"

#include "Support/EngineThreads.h"
#include "Support/UsableCpus.h"
#include "Transcription/WhisperLanguageChoice.h"

#include <whisper.h>

#include <QFile>

#include <malloc.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace {

void installQuietLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ggml_backend_load_all();
        whisper_log_set(
            [](ggml_log_level level, const char* text, void*) {
                if (level >= GGML_LOG_LEVEL_ERROR) {
                    fputs(text, stderr);
                }
            },
            nullptr);
    });
}

} // namespace

std::expected<std::shared_ptr<WhisperCppRecognizer>, QString> WhisperCppRecognizer::load(
    const QString& modelPath, std::chrono::milliseconds releaseDelay)
{
    installQuietLogging();
    if (!QFile::exists(modelPath)) {
        return std::unexpected(QStringLiteral("The speech model file does not exist: ") + modelPath);
    }
    auto params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context* context
        = whisper_init_from_file_with_params_no_state(QFile::encodeName(modelPath).constData(), params);
    if (context == nullptr) {
        return std::unexpected(QStringLiteral("whisper.cpp could not load the speech model ") + modelPath);
    }
    return std::shared_ptr<WhisperCppRecognizer>(new WhisperCppRecognizer(context, releaseDelay));
}

WhisperCppRecognizer::WhisperCppRecognizer(whisper_context* context, std::chrono::milliseconds releaseDelay)
    : context_(context)
    , multilingual_(whisper_is_multilingual(context) != 0)
    , releaseDelay_(releaseDelay)
{
    keeper_ = std::thread([this] { keep(); });
}

WhisperCppRecognizer::~WhisperCppRecognizer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    keeper_.join();
    for (whisper_state* state : idleStates_) {
        whisper_free_state(state);
    }
    whisper_free(context_);
}

int WhisperCppRecognizer::threadCount()
{
    return EngineThreads::threadsFor(UsableCpus::count());
}

whisper_full_params WhisperCppRecognizer::fullParams(
    const WhisperDecodingOptions& options, bool multilingualModel, std::string& languageStorage)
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

int WhisperCppRecognizer::heldStateCount() const
{
    std::lock_guard lock(mutex_);
    return liveStates_;
}

int WhisperCppRecognizer::madeStateCount() const
{
    std::lock_guard lock(mutex_);
    return madeStates_;
}

std::shared_ptr<void> WhisperCppRecognizer::keepReady()
{
    // the hold's end reaches the recognizer only while it lives
    struct Hold {
        std::weak_ptr<WhisperCppRecognizer> recognizer;
        ~Hold()
        {
            if (const auto alive = recognizer.lock()) {
                alive->dropHold();
            }
        }
    };
    auto hold = std::make_shared<Hold>();
    hold->recognizer = weak_from_this();
    {
        std::lock_guard lock(mutex_);
        ++holds_;
        releaseDue_.reset();
        // a running call gives its state back, and a state asked for is on its way
        if (idleStates_.empty() && callsRunning_ == 0 && !stateWanted_ && !stateBeingMade_) {
            stateWanted_ = true;
        }
    }
    changed_.notify_all();
    return hold;
}

void WhisperCppRecognizer::dropHold()
{
    {
        std::lock_guard lock(mutex_);
        --holds_;
        scheduleReleaseIfUnused();
    }
    changed_.notify_all();
}

void WhisperCppRecognizer::scheduleReleaseIfUnused()
{
    if (holds_ == 0 && callsRunning_ == 0 && !idleStates_.empty()) {
        releaseDue_ = std::chrono::steady_clock::now() + releaseDelay_;
    }
}

void WhisperCppRecognizer::keep()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (stateWanted_) {
            stateWanted_ = false;
            stateBeingMade_ = true;
            lock.unlock();
            whisper_state* state = whisper_init_state(context_);
            lock.lock();
            stateBeingMade_ = false;
            if (state != nullptr) {
                ++liveStates_;
                ++madeStates_;
                idleStates_.push_back(state);
                // the hold may have ended while the state was made
                scheduleReleaseIfUnused();
            }
            changed_.notify_all();
            continue;
        }
        if (releaseDue_ && std::chrono::steady_clock::now() >= *releaseDue_) {
            releaseDue_.reset();
            std::vector<whisper_state*> unused = std::exchange(idleStates_, {});
            lock.unlock();
            for (whisper_state* state : unused) {
                whisper_free_state(state);
            }
            // the state's buffers below the allocator's mapping threshold went back to its heap:
            // they are returned to the system too
            malloc_trim(0);
            lock.lock();
            // (counted gone once its memory is)
            liveStates_ -= int(unused.size());
            changed_.notify_all();
            continue;
        }
        if (releaseDue_) {
            changed_.wait_until(lock, *releaseDue_);
        } else {
            changed_.wait(lock);
        }
    }
}

whisper_state* WhisperCppRecognizer::takeState()
{
    {
        std::unique_lock lock(mutex_);
        ++callsRunning_;
        releaseDue_.reset();
        // the state keepReady() asked for is sooner than a new one
        changed_.wait(lock, [this] { return !idleStates_.empty() || (!stateWanted_ && !stateBeingMade_); });
        if (!idleStates_.empty()) {
            whisper_state* state = idleStates_.back();
            idleStates_.pop_back();
            return state;
        }
    }
    whisper_state* state = whisper_init_state(context_);
    std::lock_guard lock(mutex_);
    if (state == nullptr) {
        --callsRunning_;
        scheduleReleaseIfUnused();
        return nullptr;
    }
    ++liveStates_;
    ++madeStates_;
    return state;
}

void WhisperCppRecognizer::giveBack(whisper_state* state, bool usable)
{
    // one idle state is enough for the calls to come; a second (from overlapping calls) or one
    // a failed call leaves is freed
    bool keepIt = false;
    {
        std::lock_guard lock(mutex_);
        --callsRunning_;
        keepIt = usable && idleStates_.empty();
        if (keepIt) {
            idleStates_.push_back(state);
        }
        scheduleReleaseIfUnused();
    }
    changed_.notify_all();
    if (!keepIt) {
        whisper_free_state(state);
        std::lock_guard lock(mutex_);
        --liveStates_;
    }
}

std::expected<void, QString> WhisperCppRecognizer::runFull(const std::vector<float>& samples,
    const whisper_full_params& params, const std::function<void(whisper_state*)>& read)
{
    if (aborted_.load()) {
        return std::unexpected(QStringLiteral("whisper.cpp was stopped: the app is ending."));
    }
    whisper_state* state = takeState();
    if (state == nullptr) {
        return std::unexpected(QStringLiteral("whisper.cpp could not create a decoding state."));
    }
    // how the threads wait, from how busy the CPUs are now
    EngineThreads::forNextComputation();
    // the engine looks at the flag between its steps: an ending app does not wait for a whole window
    whisper_full_params abortable = params;
    abortable.abort_callback = [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); };
    abortable.abort_callback_user_data = &aborted_;
    const int status = whisper_full_with_state(context_, state, abortable, samples.data(), int(samples.size()));
    if (status != 0) {
        giveBack(state, false);
        return std::unexpected(QStringLiteral("whisper.cpp failed to transcribe (status %1).").arg(status));
    }
    if (read) {
        read(state);
    }
    giveBack(state, true);
    return {};
}

void WhisperCppRecognizer::abortCalls()
{
    aborted_.store(true);
}

std::expected<QStringList, QString> WhisperCppRecognizer::transcribe(
    const std::vector<float>& samples, const WhisperDecodingOptions& options)
{
    if (samples.empty()) {
        return QStringList();
    }
    std::string language;
    const whisper_full_params params = fullParams(options, multilingual_, language);
    QStringList texts;
    const auto ran = runFull(samples, params, [&texts](whisper_state* state) {
        const int segments = whisper_full_n_segments_from_state(state);
        for (int i = 0; i < segments; ++i) {
            texts.append(QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i)));
        }
    });
    if (!ran) {
        return std::unexpected(ran.error());
    }
    return texts;
}
