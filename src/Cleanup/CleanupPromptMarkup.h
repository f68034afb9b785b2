#pragma once
#include <QString>

// Keeps text that the cleanup prompt quotes (the transcript, the window's text, correction
// entries) from opening or closing the prompt's sections. Inside such text the section tags
// ("<USER-INPUT>", "<WINDOW-OCR-CONTENT>", "<CORRECTION-HINTS>", "<OCR-RULES>", their closing
// forms, in any letter case), the reasoning tags ("<think>", "</think>", with attributes) and
// chat-template markers ("<|im_start|>", "<|im_end|>", any "<|…|>") get look-alike angle
// brackets ‹ and ›. The replacement is character for character, so lengths and character counts
// stay the same and the same text always gives the same result; all other text is unchanged.
struct CleanupPromptMarkup {
    static QString neutralized(const QString& text);
};
