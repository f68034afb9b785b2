// The local cleanup model's speed on the tiny random-weight model (fixed costs dominate there;
// run it with a real model file in VS_CLEANUP_BENCHMARK_MODEL for meaningful figures):
//  - time to the first reply piece of a cleanup-sized prompt, continuing from the prefilled
//    system prompt against rendering and evaluating the whole prompt;
//  - tokens per second of our streamed generation against a plain llama.cpp loop with the same
//    settings, sampler chain and prompt (goal: within 5 %).
#include "Cleanup/CleanupPromptPrefillPlan.h"
#include "Cleanup/DefaultCleanupPrompt.h"
#include "Cleanup/LlamaLanguageModel.h"

#include <benchmark/benchmark.h>
#include <llama.h>

#include <QByteArray>

#include <algorithm>
#include <stop_token>
#include <vector>

namespace {

// The streamed benchmark counts callback pieces against this limit and the direct loop counts
// sampled tokens, so changing it changes both runs.
constexpr int generatedTokens = 128;
// Shared by the wrapper's settings and the direct loop, so both sides of the comparison work with
// a context of the same size.
constexpr int contextSize = 4096;

// An unset variable and an empty one both fall back to the tiny model. VS_TINY_MODELS_DIR has to
// be a quoted string literal, because it is joined to the file name at compile time.
QString modelPath()
{
    const QString custom = qEnvironmentVariable("VS_CLEANUP_BENCHMARK_MODEL");
    return custom.isEmpty() ? QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf") : custom;
}

// The direct loop reads its penalty, top-k, top-p and seed from here too, which keeps the two
// samplers equal. The temperature is not part of it and is set in two places. The fixed seed makes
// the sampling repeatable.
LocalLanguageModelSettings settings()
{
    LocalLanguageModelSettings s;
    s.contextSize = contextSize;
    s.seed = 1234;
    s.systemPrompt = defaultCleanupPrompt();
    return s;
}

LlamaLanguageModel& sharedModel()
{
    // Loaded on the first call and kept for the whole process. Callers fetch it before their timed
    // loop, so loading is in no figure. The installed template and the context carry over from one
    // benchmark to the next, so each must set up what it relies on.
    static std::shared_ptr<LlamaLanguageModel> model = [] {
        auto m = LlamaLanguageModel::create(modelPath(), settings());
        if (m) {
            // Must stay equal to the value given to llama_sampler_init_temp in the direct loop, or
            // the two rates no longer compare.
            m->setTemperature(0.1f);
        }
        return m;
    }();
    return *model;
}

const QString transcript = QStringLiteral(
    "<USER-INPUT>\nso um I think we should like move the meeting to thursday you know because the the report is not "
    "ready yet and "
    "Jordan Example still needs to review the numbers scratch that Alice needs to review them\n</USER-INPUT>");
// Comes after the system prompt and is not part of the prefilled prefix, so its evaluation falls
// into the timed part of both first-piece benchmarks.
const QString windowText = QStringLiteral("\n\n<WINDOW-OCR-CONTENT>\nInbox — Weekly sync moved? Report draft v3, "
                                          "figures pending review by Alice Example.\n</WINDOW-OCR-CONTENT>");

// Runs until the first visible piece; returns whether one came.
bool untilFirstPiece(LlamaLanguageModel& model, const LocalLanguageModelPrompt& text)
{
    std::stop_source stop;
    bool got = false;
    model.generate(text, CleanupModelProbeThinkingMode::none, stop.get_token(), [&](const QString&) {
        got = true;
        stop.request_stop();
    });
    return got;
}

void BM_CleanupFirstPieceWithPrefilledPrefix(benchmark::State& state)
{
    LlamaLanguageModel& model = sharedModel();
    const QString prefix = defaultCleanupPrompt();
    // The template has to be installed before renderPrompt, which is given only the user text. The
    // rendering then carries one marker right after the fixed prefix and one where the user input
    // goes, and the plan gets both to find those places.
    model.installChatTemplate(prefix + CleanupPromptPrefillPlan::systemPromptSentinel());
    const auto plan = CleanupPromptPrefillPlan::make(prefix,
        model.renderPrompt(CleanupPromptPrefillPlan::userInputSentinel(), CleanupModelProbeThinkingMode::suppressed),
        CleanupPromptPrefillPlan::systemPromptSentinel(), CleanupPromptPrefillPlan::userInputSentinel());
    // Built once before the loop, so preparing the segments is not timed here, whereas the
    // whole-prompt benchmark renders in every iteration.
    const auto input = plan->completionInputSegments(prefix + windowText, transcript);
    for (auto _ : state) {
        // Reset and prefill stay off the clock. The reset comes first so that each iteration
        // starts from the prefix alone, without the transcript and reply of the one before.
        state.PauseTiming();
        model.resetContext();
        model.prepareContext(plan->contextPrefixSegments()); // done while the user speaks
        state.ResumeTiming();
        benchmark::DoNotOptimize(untilFirstPiece(model, *input));
    }
}
BENCHMARK(BM_CleanupFirstPieceWithPrefilledPrefix)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CleanupFirstPieceWithWholePrompt(benchmark::State& state)
{
    LlamaLanguageModel& model = sharedModel();
    // Replaces the template with the marker that the prefill benchmark may have left in the shared
    // model. The window text is part of the system prompt here, so both benchmarks ask for the
    // same content.
    model.installChatTemplate(defaultCleanupPrompt() + windowText);
    for (auto _ : state) {
        // Reset, rendering and evaluation are all inside the timed region, since nothing is
        // prepared ahead in this case.
        model.resetContext();
        benchmark::DoNotOptimize(
            untilFirstPiece(model, model.renderPromptSegments(transcript, CleanupModelProbeThinkingMode::suppressed)));
    }
}
BENCHMARK(BM_CleanupFirstPieceWithWholePrompt)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Already written in chat markup, so no template is applied, and both throughput benchmarks start
// from the same characters.
const QString streamPrompt
    = QStringLiteral("<|im_start|>user\nTell me a long story.<|im_end|>\n<|im_start|>assistant\n");

void BM_StreamedCompletionTokensPerSecond(benchmark::State& state)
{
    LlamaLanguageModel& model = sharedModel();
    int64_t tokens = 0;
    for (auto _ : state) {
        model.resetContext();
        std::stop_source stop;
        int pieces = 0;
        // The rate is built from the count generate returns, while the stop goes by the number of
        // callbacks.
        tokens += model.generate(
            { { streamPrompt, true } }, CleanupModelProbeThinkingMode::none, stop.get_token(), [&](const QString&) {
                if (++pieces >= generatedTokens) {
                    stop.request_stop();
                }
            });
    }
    state.counters["tokens_per_second"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamedCompletionTokensPerSecond)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DirectLlamaLoopTokensPerSecond(benchmark::State& state)
{
    // This benchmark may run alone through a filter and calls llama.cpp without the wrapper's
    // create, so it has to see to the backend itself.
    if (const auto ready = LlamaLanguageModel::ensureBackendInitialized(); !ready) {
        state.SkipWithError(ready.error().toStdString().c_str());
        return;
    }
    const QByteArray path = modelPath().toUtf8();
    llama_model* model = llama_model_load_from_file(path.constData(), llama_model_default_params());
    const llama_vocab* vocab = llama_model_get_vocab(model);
    auto params = llama_context_default_params();
    params.n_ctx = contextSize;
    // Lets the whole prompt go through a single llama_decode call.
    params.n_batch = contextSize;
    params.n_threads = params.n_threads_batch = LlamaLanguageModel::threadCount();
    llama_context* context = llama_init_from_model(model, params);
    const auto s = settings();
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    // The order matters: each sampler narrows or rescales the candidates for the next, and the
    // last one draws the token. The two zeros switch off the frequency and presence penalties,
    // leaving only the repetition penalty. The chain owns the samplers added to it, so freeing the
    // chain is enough.
    llama_sampler_chain_add(chain,
        llama_sampler_init_penalties(llama_vocab_n_tokens(vocab), s.repetitionPenaltyLastN, s.repetitionPenalty, 0, 0));
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(s.topK));
    llama_sampler_chain_add(chain, llama_sampler_init_top_p(s.topP, 1));
    llama_sampler_chain_add(chain, llama_sampler_init_temp(0.1f));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(s.seed));
    const QByteArray prompt = streamPrompt.toUtf8();
    // llama_tokenize returns the number of tokens written, to which the vector is cut, or a
    // negative number when the room is too small; a longer prompt needs more than 512. The last
    // argument turns markers such as <|im_start|> into their special tokens instead of plain text.
    std::vector<llama_token> promptTokens(512);
    promptTokens.resize(
        size_t(llama_tokenize(vocab, prompt.constData(), int(prompt.size()), promptTokens.data(), 512, true, true)));

    int64_t tokens = 0;
    char piece[256];
    for (auto _ : state) {
        // Without this each iteration would continue after the previous reply and gradually fill
        // the context.
        llama_memory_clear(llama_get_memory(context), true);
        std::vector<llama_token> input = promptTokens;
        llama_decode(context, llama_batch_get_one(input.data(), int(input.size())));
        // Clears the penalty history and seeds the random draw again, so every iteration samples
        // from the same starting state.
        llama_sampler_reset(chain);
        std::string text;
        for (int i = 0; i < generatedTokens; ++i) {
            llama_token token = llama_sampler_sample(chain, context, -1);
            // Counted before the end check, so an end-of-generation token is included in the rate.
            ++tokens;
            if (llama_vocab_is_eog(vocab, token)) {
                break;
            }
            // A negative result means the piece did not fit the buffer; it then adds nothing to
            // the text.
            const int n = llama_token_to_piece(vocab, token, piece, sizeof piece, 0, true);
            text.append(piece, size_t(std::max(n, 0)));
            // Feeds the token back, which yields the logits the next sample reads at index -1.
            llama_decode(context, llama_batch_get_one(&token, 1));
        }
        benchmark::DoNotOptimize(text);
    }
    state.counters["tokens_per_second"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
    // The context refers to the model and must be freed before it.
    llama_sampler_free(chain);
    llama_free(context);
    llama_model_free(model);
}
BENCHMARK(BM_DirectLlamaLoopTokensPerSecond)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
