// Smoke tests of the local language-model engine (libllama) on a tiny random-weight model with a
// real Qwen2 tokenizer and a ChatML template. The words are noise; the mechanics are real.
#include <llama.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

const std::string modelPath = std::string(VS_TINY_MODELS_DIR) + "/tiny-qwen2.gguf";

// Turns text into tokens in two calls, the first to learn the count and the second to fill the
// vector. Markers in the text are parsed as special tokens in both; addSpecial decides whether the
// tokenizer may add its own tokens around the text.
std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text, bool addSpecial)
{
    // Without a buffer the call returns the needed count as a negative number: for twelve tokens
    // it gives -12, and the sign change makes it 12.
    const int needed = -llama_tokenize(vocab, text.data(), int(text.size()), nullptr, 0, addSpecial, true);
    std::vector<llama_token> tokens(size_t(std::max(needed, 0)));
    const int n
        = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), addSpecial, true);
    tokens.resize(size_t(std::max(n, 0)));
    return tokens;
}

// Returns an empty string when the template cannot be applied, which the comparisons in the tests
// then report.
std::string render(const char* tmpl, const std::vector<llama_chat_message>& messages, bool addAssistant)
{
    std::vector<char> buffer(8192);
    const int n = llama_chat_apply_template(
        tmpl, messages.data(), messages.size(), addAssistant, buffer.data(), int(buffer.size()));
    return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string();
}

// Gives each test a model and a context of its own, so no tokens are left over from another test.
// The backends and the log filter are set up once for the whole suite.
class LlamaEngineFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ggml_backend_load_all();
        llama_backend_init();
        llama_log_set(
            [](ggml_log_level level, const char* text, void*) {
                // Drops messages below error level, such as the details printed while a model
                // loads.
                if (level >= GGML_LOG_LEVEL_ERROR) {
                    fputs(text, stderr);
                }
            },
            nullptr);
    }

    void SetUp() override
    {
        model = llama_model_load_from_file(modelPath.c_str(), llama_model_default_params());
        // A fatal failure here skips the test body but still runs TearDown, which is why TearDown
        // checks its pointers for null.
        ASSERT_NE(model, nullptr) << modelPath;
        vocab = llama_model_get_vocab(model);
        auto params = llama_context_default_params();
        params.n_ctx = 512;
        // One decode call takes at most this many tokens. The prompts here are short enough to go
        // in as a single batch.
        params.n_batch = 256;
        params.n_threads = 2;
        params.n_threads_batch = 2;
        context = llama_init_from_model(model, params);
        ASSERT_NE(context, nullptr);
        // The context keeps this pointer to the fixture's flag. TearDown frees the context while
        // the flag still exists.
        llama_set_abort_callback(
            context, [](void* data) { return static_cast<std::atomic<bool>*>(data)->load(); }, &abort);
    }

    void TearDown() override
    {
        if (sampler != nullptr) {
            llama_sampler_free(sampler);
        }
        // The context works on the model's data, so it has to go before the model.
        if (context != nullptr) {
            llama_free(context);
        }
        if (model != nullptr) {
            llama_model_free(model);
        }
    }

    // Greedy sampling that never picks an end-of-generation token, so that a stream has a
    // known length whatever the random weights prefer.
    llama_sampler* nonStoppingSampler()
    {
        std::vector<llama_logit_bias> biases;
        for (llama_token t = 0; t < llama_vocab_n_tokens(vocab); ++t) {
            if (llama_vocab_is_eog(vocab, t)) {
                // A bias of minus infinity puts the token below all finite scores, so the greedy
                // step cannot choose it.
                biases.push_back({ t, -INFINITY });
            }
        }
        sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
        // The bias has to come before the greedy step, which picks from the scores it is given.
        // The chain owns the samplers added to it, so freeing the chain frees both.
        llama_sampler_chain_add(
            sampler, llama_sampler_init_logit_bias(llama_vocab_n_tokens(vocab), int(biases.size()), biases.data()));
        llama_sampler_chain_add(sampler, llama_sampler_init_greedy());
        return sampler;
    }

    // Feeds the tokens as one batch to sequence 0, after what the context already holds. The batch
    // points into the vector instead of copying it, so the vector has to live through the call.
    // Zero means success.
    int decode(std::vector<llama_token>& tokens)
    {
        return llama_decode(context, llama_batch_get_one(tokens.data(), int(tokens.size())));
    }

    llama_model* model = nullptr;
    // Belongs to the model and is not freed on its own.
    const llama_vocab* vocab = nullptr;
    llama_context* context = nullptr;
    llama_sampler* sampler = nullptr;
    std::atomic<bool> abort { false };
};

using LlamaEngine = LlamaEngineFixture;

} // namespace

TEST_F(LlamaEngine, RendersTheChatMLTemplateOfTheFileAndTokenizesItsMarkers)
{
    const char* tmpl = llama_model_chat_template(model, nullptr);
    ASSERT_NE(tmpl, nullptr);
    const std::string prompt = render(tmpl, { { "system", "Clean up the text." }, { "user", "um hello" } }, true);
    EXPECT_EQ(prompt,
        "<|im_start|>system\nClean up the text.<|im_end|>\n<|im_start|>user\num hello<|im_end|>\n"
        "<|im_start|>assistant\n");

    const auto tokens = tokenize(vocab, prompt, true);
    ASSERT_FALSE(tokens.empty());
    // the markers are single special tokens, not spelled out
    const auto marker = tokenize(vocab, "<|im_start|>", false);
    ASSERT_EQ(marker.size(), 1u);
    // The prompt's first token is the marker itself, so asking for special tokens puts nothing in
    // front of it.
    EXPECT_EQ(tokens.front(), marker.front());
    // Three turns are opened: system, user and assistant.
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), marker.front()), 3);
}

TEST_F(LlamaEngine, PrefilledPrefixIsReusedAndAStreamRuns)
{
    const char* tmpl = llama_model_chat_template(model, nullptr);
    // Rendered without the assistant opening, so that this text is a true beginning of the whole
    // prompt, as checked in the loop.
    const std::string prefix = render(tmpl, { { "system", "Clean up the text." } }, false);
    auto prefixTokens = tokenize(vocab, prefix, true);
    ASSERT_EQ(decode(prefixTokens), 0);
    llama_memory_t memory = llama_get_memory(context);
    const int prefixLength = int(prefixTokens.size());
    // Positions count from zero, so a prefix of 20 tokens ends at position 19.
    ASSERT_EQ(llama_memory_seq_pos_max(memory, 0), prefixLength - 1);

    llama_sampler* chain = nonStoppingSampler();
    for (const char* user : { "first request", "a second request on the same prefix" }) {
        // Removes everything from the end of the prefix on; -1 means no upper bound. In the second
        // round this drops the first request and its eight generated tokens, while the prefix
        // stays evaluated.
        llama_memory_seq_rm(memory, 0, prefixLength, -1);
        ASSERT_EQ(llama_memory_seq_pos_max(memory, 0), prefixLength - 1);
        const std::string whole = render(tmpl, { { "system", "Clean up the text." }, { "user", user } }, true);
        ASSERT_EQ(whole.compare(0, prefix.size(), prefix), 0);
        // The rest starts with a marker, which is a token of its own, so tokenizing it apart from
        // the prefix splits no token at the cut.
        auto suffix = tokenize(vocab, whole.substr(prefix.size()), false);
        ASSERT_EQ(decode(suffix), 0);

        llama_sampler_reset(chain);
        std::string streamed;
        int produced = 0;
        for (; produced < 8; ++produced) {
            // Index -1 reads the scores of the last decoded token, so each sampled token must be
            // decoded before the next one is sampled.
            llama_token token = llama_sampler_sample(chain, context, -1);
            ASSERT_FALSE(llama_vocab_is_eog(vocab, token));
            char piece[256];
            const int length = llama_token_to_piece(vocab, token, piece, sizeof piece, 0, false);
            ASSERT_GE(length, 0);
            streamed.append(piece, size_t(length));
            std::vector<llama_token> next { token };
            ASSERT_EQ(decode(next), 0);
        }
        EXPECT_EQ(produced, 8);
        // All eight sampled tokens were decoded too: with a prefix of 20 and a suffix of 15 the
        // last position is 20 + 15 + 8 - 1 = 42.
        EXPECT_EQ(llama_memory_seq_pos_max(memory, 0), prefixLength + int(suffix.size()) + 8 - 1);
    }
}

TEST_F(LlamaEngine, AbortCallbackStopsADecode)
{
    auto tokens = tokenize(vocab, "<|im_start|>user\nsome words to decode<|im_end|>\n", true);
    abort = true;
    EXPECT_EQ(decode(tokens), 2); // aborted
    abort = false;
    // Empties the context after the broken-off decode, so the second try starts at position zero
    // and shows that the context is still usable.
    llama_memory_clear(llama_get_memory(context), true);
    EXPECT_EQ(decode(tokens), 0);
}
