/*
 * Cuts a rendered prompt into reusable pieces and later puts them around a concrete prompt and
 * user text. make does the cutting; the completion methods first remove systemPromptPrefix from
 * the full prompt through systemPromptRest, so their output continues where contextPrefix ended.
 * The string and segment forms carry the same texts in the same order, and the flag in a segment
 * is true for template pieces and false for prompt or user text.
 */
#include "Cleanup/CleanupPromptPrefillPlan.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace {

// The text's grapheme clusters, in order.
std::vector<QStringView> graphemes(const QString& text)
{
    // The views point into the text, which must outlive the returned vector.
    std::vector<QStringView> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) {
            clusters.push_back(QStringView(text).mid(start, end - start));
        }
        start = end;
    }
    return clusters;
}

} // namespace

std::optional<CleanupPromptPrefillPlan> CleanupPromptPrefillPlan::make(const QString& systemPromptPrefix,
    const QString& processedPrompt, const QString& systemPromptSentinel, const QString& userInputSentinel)
{
    const qsizetype systemAt = processedPrompt.indexOf(systemPromptSentinel);
    // An empty sentinel would count as found at the start of the search, so it needs its own test.
    if (systemPromptSentinel.isEmpty() || systemAt < 0) {
        return std::nullopt;
    }
    const qsizetype afterSystem = systemAt + systemPromptSentinel.size();
    // Starting behind the first sentinel keeps the pieces from overlapping: with sentinels S and
    // U, "aSbUc" is cut into "a", "b" and "c".
    const qsizetype userAt = processedPrompt.indexOf(userInputSentinel, afterSystem);
    if (userInputSentinel.isEmpty() || userAt < 0) {
        return std::nullopt;
    }
    CleanupPromptPrefillPlan plan;
    plan.systemPromptPrefix = systemPromptPrefix;
    plan.contextPrefix = processedPrompt.left(systemAt);
    plan.promptSuffixAfterPrefix = processedPrompt.mid(afterSystem, userAt - afterSystem);
    plan.suffixAfterUserInput = processedPrompt.mid(userAt + userInputSentinel.size());
    return plan;
}

std::optional<QString> CleanupPromptPrefillPlan::systemPromptRest(const QString& prompt) const
{
    const auto prefixClusters = graphemes(systemPromptPrefix);
    const auto promptClusters = graphemes(prompt);
    if (promptClusters.size() < prefixClusters.size()) {
        return std::nullopt;
    }
    // Adds up the lengths of the prompt's own clusters, not the prefix's. If the prefix has é as
    // one code unit and the prompt has e plus a combining accent, they match and the cut moves by
    // two.
    qsizetype cut = 0;
    for (size_t i = 0; i < prefixClusters.size(); ++i) {
        // Clusters that are already identical skip the costlier normalization.
        if (prefixClusters[i] != promptClusters[i]
            && prefixClusters[i].toString().normalized(QString::NormalizationForm_C)
                != promptClusters[i].toString().normalized(QString::NormalizationForm_C)) {
            return std::nullopt;
        }
        cut += promptClusters[i].size();
    }
    return prompt.mid(cut);
}

std::optional<QString> CleanupPromptPrefillPlan::completionInput(const QString& prompt, const QString& userInput) const
{
    const auto rest = systemPromptRest(prompt);
    if (!rest) {
        return std::nullopt;
    }
    return *rest + promptSuffixAfterPrefix + userInput + suffixAfterUserInput;
}

LocalLanguageModelPrompt CleanupPromptPrefillPlan::contextPrefixSegments() const
{
    if (!contextPrefix.endsWith(systemPromptPrefix)) {
        return {};
    }
    LocalLanguageModelPrompt segments;
    // With the prefix "Hi", a contextPrefix of "[sys]Hi" gives "[sys]" as markup and "Hi" as plain
    // text.
    segments.append({ contextPrefix.left(contextPrefix.size() - systemPromptPrefix.size()), true });
    segments.append({ systemPromptPrefix, false });
    return segments;
}

std::optional<LocalLanguageModelPrompt> CleanupPromptPrefillPlan::completionInputSegments(
    const QString& prompt, const QString& userInput) const
{
    // Built from the two partial methods, so evaluating the parts one after the other covers the
    // same four segments as this single list.
    auto segments = segmentsBeforeUserInput(prompt);
    if (segments) {
        segments->append(userInputSegments(userInput));
    }
    return segments;
}

std::optional<LocalLanguageModelPrompt> CleanupPromptPrefillPlan::segmentsBeforeUserInput(const QString& prompt) const
{
    const auto rest = systemPromptRest(prompt);
    if (!rest) {
        return std::nullopt;
    }
    return LocalLanguageModelPrompt { { *rest, false }, { promptSuffixAfterPrefix, true } };
}

LocalLanguageModelPrompt CleanupPromptPrefillPlan::userInputSegments(const QString& userInput) const
{
    return LocalLanguageModelPrompt { { userInput, false }, { suffixAfterUserInput, true } };
}
