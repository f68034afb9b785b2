/*
 * Transcribes sample buffers on the CPU with libparakeet. load() creates the context; transcribe()
 * takes a decoding state from the idle list or makes a new one, runs the model on it and puts it
 * back. The mutex guards only the idle list, so overlapping calls decode side by side.
 */
#include "Transcription/ParakeetCppRecognizer.h"

#include "Support/EngineThreads.h"

#include <parakeet.h>

#include <QFile>

std::expected<std::shared_ptr<ParakeetCppRecognizer>, QString> ParakeetCppRecognizer::load(const QString& modelPath)
{
    // Backends and the log callback are set for the whole process, so this runs once however many
    // models are loaded; a concurrent load waits here until it is done.
    static std::once_flag once;
    std::call_once(once, [] {
        ggml_backend_load_all();
        parakeet_log_set(
            [](ggml_log_level level, const char* text, void*) {
                if (level >= GGML_LOG_LEVEL_ERROR) {
                    fputs(text, stderr);
                }
            },
            nullptr);
    });
    if (!QFile::exists(modelPath)) {
        return std::unexpected(QStringLiteral("The speech model file does not exist: ") + modelPath);
    }
    auto params = parakeet_context_default_params();
    params.use_gpu = false;
    parakeet_context* context
        = parakeet_init_from_file_with_params_no_state(QFile::encodeName(modelPath).constData(), params);
    if (context == nullptr) {
        return std::unexpected(QStringLiteral("libparakeet could not load the speech model ") + modelPath);
    }
    return std::shared_ptr<ParakeetCppRecognizer>(new ParakeetCppRecognizer(context));
}

ParakeetCppRecognizer::~ParakeetCppRecognizer()
{
    // The states were made from the context, so they go first. No transcribe() may still be
    // running, since its state would not be in this list.
    for (parakeet_state* state : idleStates_) {
        parakeet_free_state(state);
    }
    parakeet_free(context_);
}

std::expected<QString, QString> ParakeetCppRecognizer::transcribe(const std::vector<float>& samples)
{
    if (samples.empty()) {
        return QString();
    }
    parakeet_state* state = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!idleStates_.empty()) {
            state = idleStates_.back();
            idleStates_.pop_back();
        }
    }
    // The list is empty when other calls hold every state, so the pool grows to the largest number
    // of calls that overlapped.
    if (state == nullptr) {
        state = parakeet_init_state(context_);
    }
    if (state == nullptr) {
        return std::unexpected(QStringLiteral("libparakeet could not create a decoding state."));
    }
    auto params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    // how many threads, and how they wait, from how busy the CPUs are now
    params.n_threads = EngineThreads::forNextComputation();
    const int status = parakeet_full_with_state(context_, state, params, samples.data(), int(samples.size()));
    if (status != 0) {
        // A state whose run failed is freed instead of returned to the list, so no later call
        // starts from it.
        parakeet_free_state(state);
        return std::unexpected(QStringLiteral("libparakeet failed to transcribe (status %1).").arg(status));
    }
    QString text;
    const int segments = parakeet_full_n_segments_from_state(state);
    for (int i = 0; i < segments; ++i) {
        text += QString::fromUtf8(parakeet_full_get_segment_text_from_state(state, i));
    }
    std::lock_guard lock(mutex_);
    idleStates_.push_back(state);
    return text;
}
