#pragma once
#include "Cleanup/LocalLanguageModel.h"

#include <QString>

#include <optional>

// A rendered cleanup prompt cut at two sentinel markers: the part that a prefill evaluates while
// the user speaks, and the pieces that a cleanup adds around its own rest of the system prompt
// and its user text.
struct CleanupPromptPrefillPlan {
    static QString systemPromptSentinel() { return QStringLiteral("<|vornt-saffel-system-prefill-split|>"); }
    static QString userInputSentinel() { return QStringLiteral("<|vornt-saffel-user-prefill-split|>"); }

    QString systemPromptPrefix;
    // the rendered prompt up to the system-prompt sentinel
    QString contextPrefix;
    // the rendered text between the two sentinels
    QString promptSuffixAfterPrefix;
    // the rendered text after the user-input sentinel
    QString suffixAfterUserInput;

    // No plan when either sentinel is missing (the user-input one is searched after the first).
    static std::optional<CleanupPromptPrefillPlan> make(const QString& systemPromptPrefix,
        const QString& processedPrompt, const QString& systemPromptSentinel, const QString& userInputSentinel);

    // The text that follows contextPrefix for this full system prompt and user text; none when
    // the prompt does not begin with systemPromptPrefix. Characters are grapheme clusters,
    // compared in canonical (NFC) form.
    std::optional<QString> completionInput(const QString& prompt, const QString& userInput) const;

    // The same texts as prompt segments: the template's pieces as markup, the prompt and the
    // user text as plain text. contextPrefixSegments() is empty when the rendered prefix does
    // not end with systemPromptPrefix (the prompt text could not be told from the template's).
    LocalLanguageModelPrompt contextPrefixSegments() const;
    std::optional<LocalLanguageModelPrompt> completionInputSegments(
        const QString& prompt, const QString& userInput) const;

    // A completion input in two parts, for a prompt known before its user text: what follows
    // contextPrefix up to where the user text goes (the rest of the system prompt and the
    // markup between them; none when the prompt does not begin with systemPromptPrefix), and
    // then the user text and the closing markup.
    std::optional<LocalLanguageModelPrompt> segmentsBeforeUserInput(const QString& prompt) const;
    LocalLanguageModelPrompt userInputSegments(const QString& userInput) const;
    // The full system prompt's text after systemPromptPrefix; none when it does not begin with it.
    std::optional<QString> systemPromptRest(const QString& prompt) const;

    bool operator==(const CleanupPromptPrefillPlan&) const = default;
};
