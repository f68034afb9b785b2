#pragma once
#include <QString>

class CorrectionStore;

// What the lab's two small cleanup forms write: an input/output example into the cleanup prompt's
// examples block, and a misheard pair into the correction store. Pure text rules, main thread for
// the store.
struct SettingsViewCleanupExamples {
    static inline const QString examplesOpeningMarker = QStringLiteral("<EXAMPLES>");
    static inline const QString examplesClosingMarker = QStringLiteral("</EXAMPLES>");

    // Two line feeds, `Input: "` + input + `"`, a line feed, "Output: " + output, a line feed; both
    // texts exactly as typed.
    static QString exampleText(const QString& input, const QString& output);
    // The prompt with the example inserted right before its first "</EXAMPLES>"; a prompt without
    // that marker gets a new block at its end: two line feeds, "<EXAMPLES>", the example and
    // "</EXAMPLES>".
    static QString promptAddingExample(const QString& prompt, const QString& input, const QString& output);
    // Trims both sides of white space and line breaks and hands the pair to the store. True only
    // when the store's misheard list grew: a pair with an empty side after trimming, or one the
    // store already holds, changes nothing and answers false.
    static bool addCorrection(CorrectionStore& store, const QString& wrong, const QString& right);
};
