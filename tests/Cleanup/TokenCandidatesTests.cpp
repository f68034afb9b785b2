// The penalty and top-k steps on the logits where they lie, against llama.cpp's own penalty and
// top-k samplers over a copy of the whole vocabulary: the same candidates in the same order.
#include "Cleanup/TokenCandidates.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Distinct logits, some negative, in no order.
std::vector<float> randomLogits(int vocabulary, unsigned seed)
{
    // The fixed seed gives the same logits on each run with a given standard library, so a failing
    // case can be repeated.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> logit(-12.0f, 12.0f);
    std::vector<float> logits(static_cast<size_t>(vocabulary));
    for (float& value : logits) {
        value = logit(random);
    }
    return logits;
}

// What the library's penalty and top-k samplers leave of the whole vocabulary, highest first.
std::vector<std::pair<llama_token, float>> libraryCandidates(
    const std::vector<float>& logits, int lastN, float repeat, int topK, const std::vector<llama_token>& history)
{
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    // The frequency and presence penalties are 0, so only the repeat penalty acts. It comes before
    // top-k in the chain because a penalised token must be able to lose its place among the k
    // highest.
    llama_sampler_chain_add(chain, llama_sampler_init_penalties(int(logits.size()), lastN, repeat, 0.0f, 0.0f));
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(topK));
    // Oldest first: the penalty sampler looks back over the last `lastN` accepted tokens, so the
    // order decides which ones still count.
    for (const llama_token token : history) {
        llama_sampler_accept(chain, token);
    }
    std::vector<llama_token_data> data;
    for (llama_token id = 0; id < llama_token(logits.size()); ++id) {
        data.push_back({ id, logits[size_t(id)], 0.0f });
    }
    llama_token_data_array array { data.data(), data.size(), -1, false };
    llama_sampler_apply(chain, &array);
    // With a `topK` of 0 the top-k sampler leaves the array as it is, still in id order, so it is
    // sorted here to be comparable.
    if (!array.sorted) {
        std::sort(array.data, array.data + array.size, [](auto& a, auto& b) { return a.logit > b.logit; });
    }
    std::vector<std::pair<llama_token, float>> result;
    for (size_t i = 0; i < array.size; ++i) {
        result.emplace_back(array.data[i].id, array.data[i].logit);
    }
    // The chain owns the samplers added to it, so this one call frees them too.
    llama_sampler_free(chain);
    return result;
}

std::vector<std::pair<llama_token, float>> ours(
    const std::vector<float>& logits, int lastN, float repeat, int topK, const std::vector<llama_token>& history)
{
    // A new object for each call, so no history carries over from one case to the next.
    TokenCandidates candidates(lastN, repeat, topK);
    for (const llama_token token : history) {
        candidates.accept(token);
    }
    const llama_token_data_array array = candidates.select(logits);
    // The order is promised even when top-k is off, and no token has been chosen yet.
    EXPECT_TRUE(array.sorted);
    EXPECT_EQ(array.selected, -1);
    std::vector<std::pair<llama_token, float>> result;
    for (size_t i = 0; i < array.size; ++i) {
        result.emplace_back(array.data[i].id, array.data[i].logit);
    }
    return result;
}

// The highest tokens of `logits`, to put into a history.
std::vector<llama_token> highest(const std::vector<float>& logits, int count)
{
    std::vector<llama_token> ids(logits.size());
    std::iota(ids.begin(), ids.end(), 0);
    // Only the first `count` places are put in order, so `count` must not exceed the vocabulary;
    // the unordered rest is cut off below.
    std::partial_sort(ids.begin(), ids.begin() + count, ids.end(),
        [&](llama_token a, llama_token b) { return logits[size_t(a)] > logits[size_t(b)]; });
    ids.resize(size_t(count));
    return ids;
}

} // namespace

TEST(TokenCandidates, PicksTheSameCandidatesInTheSameOrderAsTheLibrarysSamplers)
{
    const int vocabulary = 5000;
    const auto logits = randomLogits(vocabulary, 11);
    // the top tokens sampled lately (the penalty can push them out of the top k), some twice,
    // some with negative logits
    std::vector<llama_token> history = highest(logits, 30);
    history.push_back(history[3]);
    // The penalty divides positive logits but multiplies negative ones: at 1.2, 12 becomes 10 and
    // -8 becomes -9.6. These tokens exercise the second branch. The history holds 31 entries by
    // now, so at most 19 are added.
    for (llama_token id = 0; id < vocabulary && history.size() < 50; ++id) {
        if (logits[size_t(id)] < -6) {
            history.push_back(id);
        }
    }
    // more than the penalty remembers: the oldest ones are forgotten
    const std::vector<llama_token> nothing;
    std::vector<llama_token> longHistory = history;
    // These 80 ids alone overfill a memory of 64: only 116 to 179 are still penalised, and
    // everything from `history` has dropped out.
    for (llama_token id = 100; id < 180; ++id) {
        longHistory.push_back(id);
    }
    const struct {
        const char* name;
        int lastN;
        float repeat;
        int topK;
        const std::vector<llama_token>& history;
    } cases[] = {
        { "the app's settings, nothing sampled yet", 64, 1.2f, 40, nothing },
        { "the app's settings", 64, 1.2f, 40, history },
        { "a strong penalty", 64, 3.0f, 40, history },
        { "a penalty below 1 raises", 64, 0.7f, 40, history },
        { "a long history, the oldest forgotten", 64, 1.2f, 40, longHistory },
        { "a short memory", 5, 1.2f, 40, history },
        { "no memory", 0, 1.2f, 40, history },
        { "no penalty", 64, 1.0f, 40, history },
        { "one candidate", 64, 1.2f, 1, history },
        { "every token (top-k off)", 64, 1.2f, 0, history },
        { "top-k above the vocabulary", 64, 1.2f, vocabulary + 5, history },
    };
    for (const auto& c : cases) {
        const auto expected = libraryCandidates(logits, c.lastN, c.repeat, c.topK, c.history);
        const auto got = ours(logits, c.lastN, c.repeat, c.topK, c.history);
        // Stops the test on a size mismatch, before the comparison of whole lists below.
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        // Ids and logits are compared exactly, without a tolerance, so the penalty has to round
        // just as the library's does.
        EXPECT_EQ(got, expected) << c.name;
    }
}

TEST(TokenCandidates, ResetForgetsThePenalisedTokens)
{
    const auto logits = randomLogits(2000, 5);
    const std::vector<llama_token> top = highest(logits, 10);
    TokenCandidates candidates(64, 1.5f, 10);
    for (const llama_token token : top) {
        candidates.accept(token);
    }
    const auto penalised = candidates.select(logits);
    // Divided by 1.5, a logit near 12 falls to about 8, below many unpenalised tokens, so the best
    // token loses first place.
    EXPECT_NE(penalised.data[0].id, top[0]);
    candidates.reset();
    const auto fresh = candidates.select(logits);
    // `top` holds 10 entries, and the loop below indexes it by the size of the result.
    ASSERT_EQ(fresh.size, 10u);
    for (size_t i = 0; i < fresh.size; ++i) {
        EXPECT_EQ(fresh.data[i].id, top[i]) << i;
        // The raw logit is back, so the earlier penalty left no trace in the result.
        EXPECT_EQ(fresh.data[i].logit, logits[size_t(top[i])]) << i;
    }
}
