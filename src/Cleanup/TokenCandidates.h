#pragma once
#include <llama.h>

#include <deque>
#include <span>
#include <unordered_map>
#include <vector>

// The first steps of the cleanup's sampling, done on the logits where they lie: the repetition
// penalty on the tokens sampled lately, then the `topK` highest tokens, highest first. The same
// candidates as llama.cpp's penalty and top-k samplers given the whole vocabulary, without
// copying, hashing and sorting 150,000 entries for every token: the penalty touches only the
// tokens it applies to, and the selection looks at each logit once. The rest of the chain
// (top-p, temperature, the seeded draw) takes the candidates from here.
class TokenCandidates {
public:
    // `lastN`: how many sampled tokens the penalty remembers (0: none); `repeat`: the penalty
    // (1: none); `topK`: how many candidates (0 or less: every token).
    TokenCandidates(int lastN, float repeat, int topK);

    // Forgets the sampled tokens (a new reply).
    void reset();
    // Remembers a sampled token for the penalty.
    void accept(llama_token token);

    // The candidates from `logits` (one per token of the vocabulary), highest penalised logit
    // first (ties in no set order); valid until the next call. The array is marked sorted, no
    // token selected.
    llama_token_data_array select(std::span<const float> logits);

private:
    float penalised(float logit) const;

    int lastN_;
    float repeat_;
    int topK_;
    std::deque<llama_token> recent_;
    std::unordered_map<llama_token, int> counts_;
    std::vector<llama_token_data> candidates_;
};
