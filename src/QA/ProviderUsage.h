#pragma once
#include <QtGlobal>

// The token counts of one model turn: input, output, and the input served from or written to
// the prompt cache. The local provider reports zeros.
struct ProviderUsage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 cacheReadTokens = 0;
    qint64 cacheWriteTokens = 0;

    friend bool operator==(const ProviderUsage&, const ProviderUsage&) = default;
};
