/*
 * Turns a system prompt and a user message into tokens, evaluates them in a llama.cpp context and
 * streams the sampled reply as text. create() builds the model, the resident context and the
 * sampler; rendering then yields segments, tokenize() turns them into tokens, and run() evaluates
 * these and samples in a loop for both generate() and generateApart(). Each job parks its stop
 * token in stop_, where the abort callback of every context made here looks. Since stop_, the
 * sampler and the job context pointer are shared members without a lock, jobs on one model must
 * not overlap.
 */
#include "Cleanup/LlamaLanguageModel.h"

#include "Cleanup/LlamaFunctions.h"
#include "Cleanup/LlamaRuntime.h"
#include "Cleanup/ReasoningSpanFilter.h"
#include "Cleanup/TokenCandidates.h"
#include "Support/EngineThreads.h"
#include "Support/UsableCpus.h"

#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Guards the two flags below. The function pointer is atomic instead, because llama() reads it
// without taking this lock.
std::mutex backendMutex;
bool backendReady = false;
// Stays true after backendShutdown(), so a later start repeats backend_init() but does not load
// the ggml backends a second time.
bool backendsLoaded = false;
std::atomic<const LlamaFunctions*> loadedFunctions { nullptr };

// llama.cpp's functions, from the language-model plugin. The app reaches them only through
// create(), which refuses to go on without the plugin; a caller of the static members that never
// had it loaded gets the reason and the end of the process.
const LlamaFunctions& llama()
{
    // Acquire pairs with the release stores of this pointer: a thread that sees it also sees the
    // table it points to.
    if (const LlamaFunctions* functions = loadedFunctions.load(std::memory_order_acquire)) {
        return *functions;
    }
    const auto functions = LlamaRuntime::functions();
    if (!functions) {
        qFatal("%s", qPrintable(functions.error()));
    }
    loadedFunctions.store(*functions, std::memory_order_release);
    return **functions;
}

// Stand-ins for the system prompt and user message while the template renders, so that the
// template's own text can be told from the content it wraps.
const QString systemPlaceholder = QStringLiteral("\u001Evornt-saffel-system-content\u001E");
const QString userPlaceholder = QStringLiteral("\u001Evornt-saffel-user-content\u001E");

} // namespace

// The count a context is created with; followCpuLoad() sets it again before evaluations.
int LlamaLanguageModel::threadCount()
{
    return EngineThreads::threadsFor(UsableCpus::count());
}

// Rounds up to a multiple of 256 and then applies the limit: 1000 tokens with 200 of output want
// 1201 and get 1280, or 1100 if that is the maximum. The extra 1 matches the rule in run() that
// the tokens held stay below the size. The sum is done in 64 bits so that large arguments cannot
// overflow, and the floor of 16 on the limit keeps the clamp's bounds in order.
int LlamaLanguageModel::jobContextSizeFor(int tokens, int maxTokens, int maximum)
{
    const qint64 limit = std::max(maximum, 16);
    const qint64 wanted = maxTokens > 0 ? qint64(tokens) + maxTokens + 1 : limit;
    return int(std::clamp<qint64>((wanted + 255) / 256 * 256, 16, limit));
}

llama_model_params LlamaLanguageModel::modelParameters()
{
    llama_model_params params = llama().model_default_params();
    // the weights are read where the file is mapped, not repacked into copies of their own: the
    // copies held most of the weights a second time beside the mapped pages they were read from
    // (about 290 MB at 0.8B, Q4_K_M), loaded slower and generated no faster (docs/DEVELOPING.md)
    params.use_extra_bufts = false;
    return params;
}

// A positive `size` wins outright. Otherwise the resident size applies, capped by contextSize:
// 2048 resident of 8192 gives 2048, and a resident size of 0 gives the full 8192.
llama_context_params LlamaLanguageModel::contextParameters(const LocalLanguageModelSettings& settings, int size)
{
    auto params = llama().context_default_params();
    const int resident = settings.residentContextSize > 0 ? std::min(settings.residentContextSize, settings.contextSize)
                                                          : settings.contextSize;
    params.n_ctx = uint32_t(std::max(size > 0 ? size : resident, 16));
    // A batch as large as the context lets a prompt that fits go through in one decode call;
    // evaluate() reads this value back to split longer input.
    params.n_batch = params.n_ctx;
    if (size <= 0) {
        // The compute buffer is reserved for a whole micro-batch of outputs: 512 tokens' logits
        // over a 150k vocabulary are 311 MB. The resident context evaluates a transcript at a
        // time (the prompt is prefilled while the user speaks, or restored from its saved state),
        // so it takes smaller steps; a job's own context keeps llama.cpp's for its long prompt.
        params.n_ubatch = uint32_t(std::clamp<int>(settings.residentBatchSize, 16, int(params.n_ctx)));
    }
    params.n_threads = threadCount();
    params.n_threads_batch = threadCount();
    // (the cache stays f16: q8_0 evaluated prompts 1.46x slower at real size, see DEVELOPING.md)
    return params;
}

// Deleter of OwnContext, so a job's context is freed on every way out of the function that holds
// it.
void LlamaLanguageModel::ContextRelease::operator()(llama_context* context) const
{
    llama().free(context);
}

llama_context* LlamaLanguageModel::makeContext(int size)
{
    auto params = contextParameters(settings_, size);
    // Reads stop_ at each call instead of capturing a token, which lets the one resident context
    // serve many jobs with different tokens. An empty stop token never reports a stop.
    params.abort_callback = [](void* data) { return static_cast<LlamaLanguageModel*>(data)->stop_.stop_requested(); };
    params.abort_callback_data = this;
    return llama().init_from_model(model_, params);
}

// Holds the lock throughout, so a second thread waits until the backend is ready rather than using
// it half set up. A failure leaves backendReady false, and the next call asks for the plugin
// again.
std::expected<void, QString> LlamaLanguageModel::ensureBackendInitialized()
{
    std::lock_guard lock(backendMutex);
    if (backendReady) {
        return {};
    }
    const auto functions = LlamaRuntime::functions();
    if (!functions) {
        return std::unexpected(functions.error());
    }
    loadedFunctions.store(*functions, std::memory_order_release);
    if (!backendsLoaded) {
        ggml_backend_load_all();
        backendsLoaded = true;
    }
    // Messages below error level are dropped. The lambda captures nothing because llama.cpp takes
    // a plain function pointer.
    llama().log_set(
        [](ggml_log_level level, const char* text, void*) {
            if (level >= GGML_LOG_LEVEL_ERROR) {
                std::fputs(text, stderr);
            }
        },
        nullptr);
    llama().backend_init();
    backendReady = true;
    return {};
}

// Leaves loadedFunctions set, so llama() still works afterwards and ensureBackendInitialized() can
// start the backend again.
void LlamaLanguageModel::backendShutdown()
{
    std::lock_guard lock(backendMutex);
    if (!backendReady) {
        return;
    }
    llama().backend_free();
    backendReady = false;
}

LocalLanguageModelEngine LlamaLanguageModel::engine()
{
    return {
        [](const QString& path,
            const LocalLanguageModelSettings& settings) -> std::expected<std::shared_ptr<LocalLanguageModel>, QString> {
            // create() makes this call too but reduces its failure to null; calling it here first
            // keeps the plugin's reason for the user.
            if (const auto ready = ensureBackendInitialized(); !ready) {
                return std::unexpected(ready.error());
            }
            auto model = create(path, settings);
            if (!model) {
                return std::unexpected(
                    QStringLiteral("llama.cpp could not load %1 or make a context for it.").arg(path));
            }
            return model;
        },
        &LlamaLanguageModel::backendShutdown,
    };
}

// The steps depend on each other: makeContext() needs settings_ and model_, and the sampler needs
// settings_. On an early return the shared pointer destroys the half-built object, and the
// destructor skips whatever is still null.
std::shared_ptr<LlamaLanguageModel> LlamaLanguageModel::create(
    const QString& path, const LocalLanguageModelSettings& settings)
{
    if (!ensureBackendInitialized()) {
        return nullptr;
    }
    std::shared_ptr<LlamaLanguageModel> model(new LlamaLanguageModel());
    model->settings_ = settings;
    const QByteArray file = path.toUtf8();
    model->model_ = llama().model_load_from_file(file.constData(), modelParameters());
    if (model->model_ == nullptr) {
        return nullptr;
    }
    model->vocab_ = llama().model_get_vocab(model->model_);
    model->vocabularySize_ = llama().vocab_n_tokens(model->vocab_);
    model->context_ = model->makeContext(0);
    if (model->context_ == nullptr) {
        return nullptr;
    }
    // A null name asks for the model's default template. A model without one gets the name
    // "chatml", which llama.cpp resolves to its built-in template.
    const char* tmpl = llama().model_chat_template(model->model_, nullptr);
    model->chatTemplate_ = tmpl != nullptr ? std::string(tmpl) : std::string("chatml");
    model->rebuildSampler();
    model->installChatTemplate(settings.systemPrompt);
    return model;
}

// The context goes before the model because it refers to the model's weights. A job's own context
// needs no care here: generate() and generateApart() free it before they return.
LlamaLanguageModel::~LlamaLanguageModel()
{
    if (sampler_ != nullptr) {
        llama().sampler_free(sampler_);
    }
    if (context_ != nullptr) {
        llama().free(context_);
    }
    if (model_ != nullptr) {
        llama().model_free(model_);
    }
}

namespace {

// top-p, temperature and the seeded draw, added to `chain`
llama_sampler* withDraw(llama_sampler* chain, const LocalLanguageModelSettings& settings)
{
    // The order counts: top-p trims by the probabilities before temperature reshapes them, and the
    // draw comes last because it picks the token. The 1 keeps at least one candidate. The chain
    // owns the steps added to it, so freeing the chain frees them.
    llama().sampler_chain_add(chain, llama().sampler_init_top_p(settings.topP, 1));
    llama().sampler_chain_add(chain, llama().sampler_init_temp(settings.temperature));
    llama().sampler_chain_add(chain, llama().sampler_init_dist(settings.seed));
    return chain;
}

} // namespace

// Runs every step inside llama.cpp, over a candidate list the caller supplies, whereas
// rebuildSampler() leaves penalty and top-k to TokenCandidates. The two zeros turn off the
// frequency and presence penalties.
llama_sampler* LlamaLanguageModel::samplerChain(const LocalLanguageModelSettings& settings, const llama_vocab* vocab)
{
    llama_sampler* chain = llama().sampler_chain_init(llama().sampler_chain_default_params());
    llama().sampler_chain_add(chain,
        llama().sampler_init_penalties(
            llama().vocab_n_tokens(vocab), settings.repetitionPenaltyLastN, settings.repetitionPenalty, 0.0f, 0.0f));
    llama().sampler_chain_add(chain, llama().sampler_init_top_k(settings.topK));
    return withDraw(chain, settings);
}

// Sampling settings are fixed when the steps are made, so a change means a new chain. The new
// candidates_ also starts without the tokens accepted so far.
void LlamaLanguageModel::rebuildSampler()
{
    if (sampler_ != nullptr) {
        llama().sampler_free(sampler_);
    }
    // the penalty and top-k steps run on the logits where they lie (TokenCandidates); the chain
    // draws from their few candidates
    sampler_ = withDraw(llama().sampler_chain_init(llama().sampler_chain_default_params()), settings_);
    candidates_.emplace(settings_.repetitionPenaltyLastN, settings_.repetitionPenalty, settings_.topK);
}

// Needs an evaluation in `context` beforehand, as index -1 means the logits of the last output.
// The chain marks its choice as an index into the short candidate list, not as a token id:
// selected 2 means the id stored in the third entry. Only candidates_ is told of the token,
// because top-p, temperature and the draw keep no token history.
std::optional<llama_token> LlamaLanguageModel::sample(llama_context* context)
{
    const float* logits = llama().get_logits_ith(context, -1);
    if (logits == nullptr) {
        return std::nullopt;
    }
    llama_token_data_array candidates = candidates_->select({ logits, size_t(vocabularySize_) });
    llama().sampler_apply(sampler_, &candidates);
    if (candidates.selected < 0 || size_t(candidates.selected) >= candidates.size) {
        return std::nullopt;
    }
    const llama_token token = candidates.data[candidates.selected].id;
    candidates_->accept(token);
    return token;
}

void LlamaLanguageModel::setTemperature(float temperature)
{
    settings_.temperature = temperature;
    rebuildSampler();
}

// Stores the system prompt alone; the template text was read from the model in create(). It takes
// effect at the next rendering, and tokens already in the context stay as they are.
void LlamaLanguageModel::installChatTemplate(const QString& systemPrompt)
{
    systemPrompt_ = systemPrompt;
}

// "suppressed" writes an already closed, empty reasoning span, so the model continues as if it had
// finished thinking. "enabled" leaves the span open, which means the model's output starts inside
// it without a start marker; run() therefore hands the same mode to the filter.
QString LlamaLanguageModel::thinkingSuffix(CleanupModelProbeThinkingMode thinkingMode)
{
    switch (thinkingMode) {
    case CleanupModelProbeThinkingMode::none:
        return {};
    case CleanupModelProbeThinkingMode::suppressed:
        return ReasoningSpanFilter::reasoningStartMarker() + QStringLiteral("\n\n")
            + ReasoningSpanFilter::reasoningEndMarker() + QStringLiteral("\n\n");
    case CleanupModelProbeThinkingMode::enabled:
        return ReasoningSpanFilter::reasoningStartMarker() + QStringLiteral("\n");
    }
    return {};
}

// Renders the template around placeholders and then cuts it at them. With ChatML, system "S" and
// user "U", the result is five segments: markup, S, markup, U, and markup that ends with the
// assistant's opening and the thinking suffix. Because the contents are flagged as not markup, a
// "<|im_end|>" typed by the user is tokenized as plain text and does not end the turn.
LocalLanguageModelPrompt LlamaLanguageModel::renderPromptSegments(
    const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode)
{
    const QByteArray system = systemPlaceholder.toUtf8();
    const QByteArray user = userPlaceholder.toUtf8();
    const llama_chat_message messages[] = { { "system", system.constData() }, { "user", user.constData() } };
    std::vector<char> buffer(4096);
    int length
        = llama().chat_apply_template(chatTemplate_.c_str(), messages, 2, true, buffer.data(), int(buffer.size()));
    // llama.cpp returns the full length even when the buffer was too small: 5000 against 4096
    // means the text was cut, so it is rendered again into 5000 bytes.
    if (length > int(buffer.size())) {
        buffer.resize(size_t(length));
        length
            = llama().chat_apply_template(chatTemplate_.c_str(), messages, 2, true, buffer.data(), int(buffer.size()));
    }
    if (length < 0) {
        // a template llama.cpp does not know: chat markup of system, user and assistant turns
        const std::string chatml = "<|im_start|>system\n" + system.toStdString() + "<|im_end|>\n<|im_start|>user\n"
            + user.toStdString() + "<|im_end|>\n<|im_start|>assistant\n";
        buffer.assign(chatml.begin(), chatml.end());
        length = int(chatml.size());
    }
    const QString rendered = QString::fromUtf8(buffer.data(), length);

    LocalLanguageModelPrompt segments;
    QString markup;
    qsizetype at = 0;
    const auto take = [&](const QString& placeholder, const QString& content) {
        // Searching from `at` keeps the cuts in order, so the system placeholder has to come
        // before the user's to be found.
        const qsizetype found = rendered.indexOf(placeholder, at);
        if (found < 0) {
            return; // the template leaves this message out
        }
        markup += rendered.mid(at, found - at);
        if (!markup.isEmpty()) {
            segments.append({ markup, true });
            markup.clear();
        }
        // Empty content adds no segment, but its placeholder is still skipped below and never
        // reaches the model.
        if (!content.isEmpty()) {
            segments.append({ content, false });
        }
        at = found + placeholder.size();
    };
    take(systemPlaceholder, systemPrompt_);
    take(userPlaceholder, userMessage);
    // The suffix joins the markup, so its reasoning markers can be recognised as special tokens.
    markup += rendered.mid(at) + thinkingSuffix(thinkingMode);
    if (!markup.isEmpty()) {
        segments.append({ markup, true });
    }
    return segments;
}

// Joining the segments loses the markup flags; what goes to the model should be tokenized from
// renderPromptSegments().
QString LlamaLanguageModel::renderPrompt(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode)
{
    QString text;
    for (const auto& segment : renderPromptSegments(userMessage, thinkingMode)) {
        text += segment.text;
    }
    return text;
}

// Each segment is tokenized by itself, so no token spans the border between markup and content.
// Only the first segment that is not empty may get the start token, and only when `atStart` is
// set; a second one in the middle of a context would look like a new text.
std::vector<int> LlamaLanguageModel::tokenize(const LocalLanguageModelPrompt& text, bool atStart) const
{
    std::vector<llama_token> tokens;
    bool first = atStart;
    for (const auto& segment : text) {
        if (segment.text.isEmpty()) {
            continue;
        }
        const QByteArray utf8 = segment.text.toUtf8();
        // Without a buffer llama.cpp returns the negated count: -12 means room for 12 tokens is
        // needed.
        const int needed
            = -llama().tokenize(vocab_, utf8.constData(), int(utf8.size()), nullptr, 0, first, segment.markup);
        if (needed > 0) {
            const size_t start = tokens.size();
            tokens.resize(start + size_t(needed));
            const int n = llama().tokenize(
                vocab_, utf8.constData(), int(utf8.size()), tokens.data() + start, needed, first, segment.markup);
            // A failed second pass gives a negative count, and the room reserved for this segment
            // is dropped again.
            tokens.resize(start + size_t(std::max(n, 0)));
        }
        first = false;
    }
    return tokens;
}

void LlamaLanguageModel::followCpuLoad(llama_context* context)
{
    const int threads = EngineThreads::forNextComputation();
    llama().set_n_threads(context, threads, threads);
}

// Works in steps of the batch size: 1200 tokens at 512 go as 512, 512 and 176. False means a stop
// or a failed decode, and batches that went through before it remain in the cache. An empty list
// succeeds without touching the context, so its earlier logits stay in place.
bool LlamaLanguageModel::evaluate(llama_context* context, std::vector<int>& tokens)
{
    followCpuLoad(context);
    const int batch = int(llama().n_batch(context));
    for (size_t start = 0; start < tokens.size(); start += size_t(batch)) {
        if (stop_.stop_requested()) {
            return false;
        }
        const int count = int(std::min(tokens.size() - start, size_t(batch)));
        // batch_get_one() uses sequence 0 and continues at the next free position, which is why
        // the code elsewhere addresses sequence 0.
        if (llama().decode(context, llama().batch_get_one(tokens.data() + start, count)) != 0) {
            return false;
        }
    }
    return true;
}

// Asks the context rather than the settings, since llama.cpp may adjust the requested size.
int LlamaLanguageModel::contextSize() const
{
    return int(llama().n_ctx(context_));
}

int LlamaLanguageModel::maximumContextSize() const
{
    return std::max({ settings_.contextSize, contextSize(), 16 });
}

// Positions count from 0 without gaps, so the highest plus one is the number held: positions 0 to
// 4 give 5. An empty sequence reports -1 and gives 0.
int LlamaLanguageModel::contextTokenCount() const
{
    llama_context* context = jobContext_ != nullptr ? jobContext_ : context_;
    return int(llama().memory_seq_pos_max(llama().get_memory(context), 0)) + 1;
}

void LlamaLanguageModel::resetContext()
{
    llama().memory_clear(llama().get_memory(context_), true);
}

// Removes from position `tokens` to the end (-1): 100 keeps positions 0 to 99. False when the
// model's kind of memory cannot drop part of a sequence.
bool LlamaLanguageModel::truncateContext(int tokens)
{
    return llama().memory_seq_rm(llama().get_memory(context_), 0, std::max(tokens, 0), -1);
}

// An empty array means nothing was saved. The size asked for first is the room to reserve; the
// array is then cut to the bytes written, because loadContextState() insists that every byte is
// consumed.
QByteArray LlamaLanguageModel::saveContextState() const
{
    const size_t size = llama().state_seq_get_size(context_, 0);
    if (size == 0) {
        return {};
    }
    QByteArray state(qsizetype(size), Qt::Uninitialized);
    const size_t written = llama().state_seq_get_data(context_, reinterpret_cast<uint8_t*>(state.data()), size, 0);
    if (written == 0 || written > size) {
        return {};
    }
    state.truncate(qsizetype(written));
    return state;
}

// Clears the context first, so a false result always leaves it empty. A state that fills the
// context completely is refused too, as no further token could be evaluated after it.
bool LlamaLanguageModel::loadContextState(const QByteArray& state)
{
    resetContext();
    if (state.isEmpty()) {
        return false;
    }
    const size_t read = llama().state_seq_set_data(
        context_, reinterpret_cast<const uint8_t*>(state.constData()), size_t(state.size()), 0);
    if (read != size_t(state.size()) || contextTokenCount() >= contextSize()) {
        // refused (another shape or cache type), or not all of it was taken
        resetContext();
        return false;
    }
    return true;
}

// Sizes come from the live context and cache types from the parameters it was made with, so a
// change in any of them gives a different text. The model is not named in it.
QString LlamaLanguageModel::contextStateSignature() const
{
    const auto params = contextParameters(settings_);
    return QStringLiteral("llama seq-state %1; n_ctx %2; type_k %3; type_v %4; flash %5; swa_full %6; n_seq %7")
        .arg(LLAMA_STATE_SEQ_VERSION)
        .arg(llama().n_ctx(context_))
        .arg(int(params.type_k))
        .arg(int(params.type_v))
        .arg(int(params.flash_attn_type))
        .arg(params.swa_full ? 1 : 0)
        .arg(llama().n_seq_max(context_));
}

// Adds to what the context already holds. After a false result from a stop or failed decode, part
// of the text may be in the cache, so contextTokenCount() tells what is really there.
bool LlamaLanguageModel::prepareContext(const LocalLanguageModelPrompt& text, std::stop_token stop)
{
    stop_ = std::move(stop);
    auto tokens = tokenize(text, contextTokenCount() == 0);
    // The order of the checks means text that does not fit is refused before anything is
    // evaluated: with 2000 held of 2048, 47 tokens pass and 48 do not.
    const bool prepared
        = !tokens.empty() && contextTokenCount() + int(tokens.size()) < contextSize() && evaluate(context_, tokens);
    // Drops the finished call's token, so its stop request cannot abort a later evaluation.
    stop_ = {};
    return prepared;
}

// Must run while jobContext_ is still null, because contextTokenCount() would otherwise count the
// job's tokens. The copied state carries the cache but no logits, so a token has to be evaluated
// in the new context before sampling from it.
LlamaLanguageModel::OwnContext LlamaLanguageModel::jobContextWithResidentState(int size)
{
    OwnContext job(makeContext(size));
    if (!job || contextTokenCount() == 0) {
        return job;
    }
    // the resident context's cache, copied over (the same model and cache types)
    std::vector<uint8_t> state(llama().state_seq_get_size(context_, 0));
    const size_t written = llama().state_seq_get_data(context_, state.data(), state.size(), 0);
    if (written == 0 || llama().state_seq_set_data(job.get(), state.data(), written, 0) != written) {
        return nullptr;
    }
    return job;
}

// Returns the tokens sampled, with the end token counted, or 0 when the prompt does not fit or
// cannot be evaluated. `job` belongs to the caller and must live through the call, since `current`
// may point into it.
int LlamaLanguageModel::run(llama_context* context, OwnContext& job, bool mayMove, std::vector<int>& tokens,
    CleanupModelProbeThinkingMode thinkingMode, const PieceHandler& onPiece, int maxTokens)
{
    llama_context* current = context;
    const auto held = [&current] { return int(llama().memory_seq_pos_max(llama().get_memory(current), 0)) + 1; };
    const auto size = [&current] { return int(llama().n_ctx(current)); };
    // into a context of its own with what the resident one holds, room for `more` tokens after it
    const auto move = [&](int more, int output) {
        // One move at most: after it `current` is no longer the resident context. At the maximum
        // size a move would gain nothing.
        if (!mayMove || current != context_ || size() >= maximumContextSize()) {
            return false;
        }
        job = jobContextWithResidentState(jobContextSizeFor(held() + more, output, maximumContextSize()));
        if (!job) {
            return false;
        }
        current = jobContext_ = job.get();
        jobContextSize_ = size();
        return true;
    };
    // With 1500 held of 2048, 600 new tokens and 300 of output, the job asks for 2401 and gets a
    // context of 2560 if the maximum allows it.
    if (held() + int(tokens.size()) >= size() && !move(int(tokens.size()), maxTokens)) {
        return 0;
    }
    // Checked again because the maximum may have capped the new context below what the prompt
    // needs.
    if (held() + int(tokens.size()) >= size() || !evaluate(current, tokens)) {
        return 0;
    }
    // Each reply starts afresh: the draw begins again from its seed, and the repetition penalty
    // sees the tokens of this reply, never those of the prompt.
    llama().sampler_reset(sampler_);
    candidates_->reset();
    // Keeps incomplete bytes between calls, because a character may be split over tokens: "é"
    // arriving as C3 and then A9 gives nothing first and the whole letter second.
    QStringDecoder decoder(QStringDecoder::Utf8);
    ReasoningSpanFilter filter(thinkingMode);
    int sampled = 0;
    char piece[256];
    while (!stop_.stop_requested()) {
        const auto sampledToken = sample(current);
        if (!sampledToken) {
            break;
        }
        const llama_token token = *sampledToken;
        ++sampled;
        if (llama().vocab_is_eog(vocab_, token)) {
            break;
        }
        const int length = llama().token_to_piece(vocab_, token, piece, sizeof piece, 0, true);
        if (length > 0) {
            const QString visible = filter.feed(decoder.decode(QByteArrayView(piece, length)));
            if (!visible.isEmpty()) {
                onPiece(visible);
            }
        }
        // Leaves before the last token is evaluated, so with a limit of 200 the cache gains 199
        // reply tokens.
        if (maxTokens > 0 && sampled >= maxTokens) {
            break;
        }
        // a reply longer than the resident context has room for goes on in a larger one
        if (held() + 1 >= size() && !move(1, maxTokens > 0 ? maxTokens - sampled : 0)) {
            break;
        }
        // a long reply looks at the CPUs again as it goes: other work that starts (or that the
        // figure before the first token could not see yet) throttles the spin of the tokens after
        // it, not just the next reply's
        followCpuLoad(current);
        llama_token next = token;
        if (llama().decode(current, llama().batch_get_one(&next, 1)) != 0) {
            break;
        }
    }
    // Reached on every way out of the loop, a stop included, so text the filter was still holding
    // back is not lost.
    const QString rest = filter.finish();
    if (!rest.isEmpty()) {
        onPiece(rest);
    }
    return sampled;
}

// Text may be empty if the context already holds tokens; sampling then starts from the logits of
// the last evaluation. Without a move, the prompt and reply stay in the resident cache, and a
// caller that wants the earlier state has to truncate it.
int LlamaLanguageModel::generate(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode thinkingMode,
    std::stop_token stop, const PieceHandler& onPiece, int maxTokens)
{
    stop_ = std::move(stop);
    const int heldBefore = contextTokenCount();
    auto tokens = tokenize(text, heldBefore == 0);
    int sampled = 0;
    if (!tokens.empty() || heldBefore > 0) {
        OwnContext job;
        sampled = run(context_, job, true, tokens, thinkingMode, onPiece, maxTokens);
        if (job) {
            // Cleared before the context is freed, so contextTokenCount() goes back to the
            // resident one and never follows a dangling pointer.
            jobContext_ = nullptr;
            job.reset();
            jobContextSize_ = 0;
            // what the generation evaluated here before it moved is of no use to anyone
            llama().memory_seq_rm(llama().get_memory(context_), 0, heldBefore, -1);
        }
    }
    stop_ = {};
    return sampled;
}

// Leaves the resident cache untouched, so a prefilled prompt survives. The context is always new,
// hence the start token: 3000 tokens with 500 of output get 3584. A prompt beyond the maximum size
// makes run() return 0.
int LlamaLanguageModel::generateApart(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode thinkingMode,
    std::stop_token stop, const PieceHandler& onPiece, int maxTokens)
{
    stop_ = std::move(stop);
    auto tokens = tokenize(text, true);
    int sampled = 0;
    if (!tokens.empty()) {
        OwnContext job(makeContext(jobContextSizeFor(int(tokens.size()), maxTokens, maximumContextSize())));
        if (job) {
            jobContext_ = job.get();
            jobContextSize_ = int(llama().n_ctx(job.get()));
            // Fills run()'s parameter and stays empty, as moving is switched off.
            OwnContext none;
            sampled = run(job.get(), none, false, tokens, thinkingMode, onPiece, maxTokens);
            jobContext_ = nullptr;
            job.reset();
            jobContextSize_ = 0;
        }
    }
    stop_ = {};
    return sampled;
}

// Starts from an empty context, so nothing of an earlier exchange carries over. output() stays
// empty until generation has ended, then holds whatever was produced, even after a stop.
void LlamaLanguageModel::respond(
    const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode, std::stop_token stop, int maxTokens)
{
    resetContext();
    reply_.clear();
    QString reply;
    generate(
        renderPromptSegments(userMessage, thinkingMode), thinkingMode, std::move(stop),
        [&reply](const QString& piece) { reply += piece; }, maxTokens);
    reply_ = reply;
}
