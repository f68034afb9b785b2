#pragma once
#include <QString>

#include <algorithm>

// How many tokens one run of the local model may write, by job. A model that never writes its
// end token (a small or broken model, a bad prompt) stops here, or earlier at a full context.
struct LocalGenerationLimits {
    // an answer in the ask panel
    static constexpr int answer = 1024;
    // a lint report over the generated pages
    static constexpr int review = 1536;
    // a structured JSON reply: a page, a card, a dossier, a kind proposal
    static constexpr int page = 2048;
    // a prompt-lab run
    static constexpr int lab = 1024;
    // the least a cleanup or a summary may write
    static constexpr int summary = 1024;
    // any other completion
    static constexpr int fallback = 2048;

    // A cleanup or summary rewrites its input: room for about twice the input's tokens (four
    // characters a token), and never less than `summary`.
    static int forRewriteOf(const QString& text)
    {
        return int(std::clamp<qsizetype>(text.size() / 2, summary, 1 << 20));
    }
};
