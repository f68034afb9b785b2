#pragma once
#include "Cleanup/CleanupPromptComponents.h"
#include "Cleanup/MisheardReplacement.h"
#include "Context/OCRContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Assembles the cleanup system prompt from the user's base prompt, the correction lists (a
// "<CORRECTION-HINTS>" section) and the frontmost window's text (an "<OCR-RULES>" block followed
// by the text in "<WINDOW-OCR-CONTENT>", cut to `maxWindowContentLength` characters). Quoted
// text cannot open or close a section (CleanupPromptMarkup). Pure.
struct CleanupPromptBuilder {
    // The rules that precede the window's text (613 characters, beginning with a line feed).
    static const QString& windowRules();

    // How much of the window's text a dictation's prompt carries: enough for the names on a
    // screen, small enough for the language model's context beside the transcript.
    static constexpr qsizetype dictationWindowContentLength = 4000;

    explicit CleanupPromptBuilder(qsizetype maxWindowContentLength)
        : maxWindowContentLength(maxWindowContentLength < 0 ? 0 : maxWindowContentLength)
    {
    }

    CleanupPromptComponents buildPromptComponents(const QString& basePrompt,
        const std::optional<OCRContext>& windowContext, const QStringList& preferredTranscriptions,
        const QList<MisheardReplacement>& commonlyMisheard, bool includeWindowContext) const;
    QString buildPrompt(const QString& basePrompt, const std::optional<OCRContext>& windowContext,
        const QStringList& preferredTranscriptions, const QList<MisheardReplacement>& commonlyMisheard,
        bool includeWindowContext) const;

    qsizetype maxWindowContentLength;

private:
    static QString correctionSection(
        const QStringList& preferredTranscriptions, const QList<MisheardReplacement>& commonlyMisheard);
};
