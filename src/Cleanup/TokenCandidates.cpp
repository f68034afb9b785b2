/*
 * Narrows a model's logits to the candidates for the next token: logits of lately accepted tokens
 * are penalised, then the highest are kept in descending order. accept() feeds a sliding window of
 * the last `lastN_` tokens, and the counts beside it tell select() which tokens to penalise
 * without walking the window. A token therefore affects select() only once it has been accepted,
 * and reset() empties both before an unrelated sequence. select() builds its answer in a buffer it
 * reuses on the next call.
 */
#include "Cleanup/TokenCandidates.h"

#include <algorithm>

TokenCandidates::TokenCandidates(int lastN, float repeat, int topK)
    : lastN_(std::max(lastN, 0))
    , repeat_(repeat)
    , topK_(topK)
{
}

void TokenCandidates::reset()
{
    recent_.clear();
    counts_.clear();
}

// Keeps `counts_` equal to the occurrences in `recent_`, so an entry exists exactly while its
// token is in the window. With lastN 2 and 7, 9 remembered, accepting 7 raises its count to 2,
// then dropping the oldest 7 brings it back to 1 and the entry stays.
void TokenCandidates::accept(llama_token token)
{
    if (lastN_ == 0) {
        return;
    }
    ++counts_[token];
    if (int(recent_.size()) >= lastN_) {
        const llama_token oldest = recent_.front();
        recent_.pop_front();
        if (--counts_[oldest] == 0) {
            counts_.erase(oldest);
        }
    }
    recent_.push_back(token);
}

// Dividing a negative logit would raise it: with a penalty of 2, 3 becomes 1.5 but -3 must become
// -6.
float TokenCandidates::penalised(float logit) const
{
    // (as llama.cpp's penalty: a positive logit divided, a negative one multiplied)
    return logit <= 0 ? logit * repeat_ : logit / repeat_;
}

llama_token_data_array TokenCandidates::select(std::span<const float> logits)
{
    const auto vocabulary = llama_token(logits.size());
    const bool penalises = lastN_ > 0 && repeat_ != 1.0f && !counts_.empty();
    const auto higher = [](const llama_token_data& a, const llama_token_data& b) { return a.logit > b.logit; };
    candidates_.clear();
    if (topK_ <= 0 || topK_ >= int(vocabulary)) {
        // every token, as they are (a sort of the whole vocabulary, as the library's would be)
        candidates_.reserve(logits.size());
        for (llama_token id = 0; id < vocabulary; ++id) {
            candidates_.push_back({ id, logits[size_t(id)], 0.0f });
        }
        // Must come before the sort, while a token's id is still its index. The count's size plays
        // no part: a token seen five times is penalised once.
        if (penalises) {
            for (const auto& [id, count] : counts_) {
                if (id >= 0 && id < vocabulary) {
                    candidates_[size_t(id)].logit = penalised(logits[size_t(id)]);
                }
            }
        }
        std::sort(candidates_.begin(), candidates_.end(), higher);
    } else {
        // a heap of the k highest so far, lowest on top: most logits are below it and cost one
        // comparison; the penalised tokens are left out of the pass and offered afterwards
        const auto k = size_t(topK_);
        candidates_.reserve(k);
        const auto offer = [&](llama_token id, float logit) {
            if (candidates_.size() < k) {
                candidates_.push_back({ id, logit, 0.0f });
                std::push_heap(candidates_.begin(), candidates_.end(), higher);
            } else if (logit > candidates_.front().logit) {
                std::pop_heap(candidates_.begin(), candidates_.end(), higher);
                candidates_.back() = { id, logit, 0.0f };
                std::push_heap(candidates_.begin(), candidates_.end(), higher);
            }
        };
        for (llama_token id = 0; id < vocabulary; ++id) {
            const float logit = logits[size_t(id)];
            if (candidates_.size() == k && !(logit > candidates_.front().logit)) {
                continue;
            }
            // Offering the raw logit could push out a token that belongs in the result. With k 2,
            // logits 5, 4, 3 and token 0 penalised by 2, the pass keeps 4 and 3, and the later
            // offer of 2.5 is refused.
            if (penalises && counts_.contains(id)) {
                continue;
            }
            offer(id, logit);
        }
        if (penalises) {
            for (const auto& [id, count] : counts_) {
                if (id >= 0 && id < vocabulary) {
                    offer(id, penalised(logits[size_t(id)]));
                }
            }
        }
        std::sort_heap(candidates_.begin(), candidates_.end(), higher);
    }
    return { candidates_.data(), candidates_.size(), -1, true };
}
