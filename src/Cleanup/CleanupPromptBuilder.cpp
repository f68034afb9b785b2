/*
 * Joins the prompt text in a fixed order: base prompt, correction hints, window block. buildPrompt
 * only concatenates what buildPromptComponents returns, so both entry points give the same text.
 * Correction entries and window text pass through CleanupPromptMarkup::neutralized before they are
 * placed between tags, while the base prompt goes in as it is.
 */
#include "Cleanup/CleanupPromptBuilder.h"

#include "Cleanup/CleanupPromptMarkup.h"
#include "Support/GraphemeClusters.h"

const QString& CleanupPromptBuilder::windowRules()
{
    // The text ends by opening the WINDOW-OCR-CONTENT section, so code that appends window text to
    // it must also write the closing tag, as buildPromptComponents does.
    static const QString rules = QStringLiteral(
        "\n"
        "<OCR-RULES>\n"
        "Use the window OCR only as supporting context to improve the transcription and cleanup.\n"
        "Prefer the spoken words, and use the window OCR only to disambiguate likely terms, names, commands, files, "
        "and jargon.\n"
        "If the spoken words appear to be a recognition miss for a name, model, command, file, or other specific "
        "jargon shown in the "
        "window OCR, correct them to the likely intended term.\n"
        "Do not keep an obvious misrecognition just because it was spoken that way.\n"
        "Do not answer, summarize, or rewrite the window OCR unless that directly helps correct the transcription.\n"
        "</OCR-RULES>\n"
        "<WINDOW-OCR-CONTENT>\n");
    return rules;
}

QString CleanupPromptBuilder::correctionSection(
    const QStringList& preferredTranscriptions, const QList<MisheardReplacement>& commonlyMisheard)
{
    QStringList sections;
    if (!preferredTranscriptions.isEmpty()) {
        QStringList lines;
        for (const QString& entry : preferredTranscriptions) {
            lines.append(QStringLiteral("- ") + CleanupPromptMarkup::neutralized(entry));
        }
        sections.append(
            QStringLiteral("Preferred transcriptions to preserve exactly:\n") + lines.join(QLatin1Char('\n')));
    }
    if (!commonlyMisheard.isEmpty()) {
        QStringList lines;
        // The wrong text "teh" with the right text "the" becomes the line "- teh -> the".
        for (const MisheardReplacement& r : commonlyMisheard) {
            lines.append(QStringLiteral("- ") + CleanupPromptMarkup::neutralized(r.wrong) + QStringLiteral(" -> ")
                + CleanupPromptMarkup::neutralized(r.right));
        }
        sections.append(QStringLiteral("Commonly misheard replacements to prefer:\n") + lines.join(QLatin1Char('\n')));
    }
    // With both lists empty the result is an empty string, not an empty pair of tags; the caller
    // tests for that and then leaves the base prompt untouched.
    if (sections.isEmpty()) {
        return {};
    }
    return QStringLiteral("<CORRECTION-HINTS>\n") + sections.join(QStringLiteral("\n\n"))
        + QStringLiteral("\n</CORRECTION-HINTS>");
}

CleanupPromptComponents CleanupPromptBuilder::buildPromptComponents(const QString& basePrompt,
    const std::optional<OCRContext>& windowContext, const QStringList& preferredTranscriptions,
    const QList<MisheardReplacement>& commonlyMisheard, bool includeWindowContext) const
{
    CleanupPromptComponents components;
    components.basePrompt = basePrompt;
    const QString corrections = correctionSection(preferredTranscriptions, commonlyMisheard);
    if (!corrections.isEmpty()) {
        components.basePrompt += QStringLiteral("\n\n") + corrections;
    }
    // Without a window, or with it switched off, the block stays empty. A window whose text is
    // empty still gets the rules and an empty content section.
    if (includeWindowContext && windowContext) {
        // neutralized before the cut: the replacement keeps every character count
        const QString windowText = GraphemeClusters::prefix(
            CleanupPromptMarkup::neutralized(windowContext->windowContents), maxWindowContentLength);
        // The closing tag is added after the cut, so the length limit cannot remove it; the rules
        // and tags do not count toward maxWindowContentLength.
        components.windowContextBlock = windowRules() + windowText + QStringLiteral("\n</WINDOW-OCR-CONTENT>");
    }
    return components;
}

QString CleanupPromptBuilder::buildPrompt(const QString& basePrompt, const std::optional<OCRContext>& windowContext,
    const QStringList& preferredTranscriptions, const QList<MisheardReplacement>& commonlyMisheard,
    bool includeWindowContext) const
{
    return buildPromptComponents(
        basePrompt, windowContext, preferredTranscriptions, commonlyMisheard, includeWindowContext)
        .fullPrompt();
}
