#pragma once
#include <QString>

// The cleanup system prompt in two parts: the base prompt with its correction hints, known when
// recording starts (the prefix the local model evaluates ahead of time), and the window block,
// known once the window's text was captured.
struct CleanupPromptComponents {
    QString basePrompt;
    QString windowContextBlock;

    // The base prompt immediately followed by the window block.
    QString fullPrompt() const { return basePrompt + windowContextBlock; }

    friend bool operator==(const CleanupPromptComponents&, const CleanupPromptComponents&) = default;
};
