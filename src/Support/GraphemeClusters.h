#pragma once
#include <QString>
#include <QStringList>

// Text measured in user-perceived characters (grapheme clusters), as the user and the Swift
// string model count them: an emoji with modifiers or a letter with combining marks is one.
struct GraphemeClusters {
    static qsizetype count(const QString& text);
    // The first `limit` characters of `text` (all of it when shorter; none for a limit of 0 or less).
    static QString prefix(const QString& text, qsizetype limit);
    // The last `limit` characters of `text` (all of it when shorter; none for a limit of 0 or less).
    static QString suffix(const QString& text, qsizetype limit);
    // Every character of `text` in order, each as its own string.
    static QStringList split(const QString& text);

    // The character count of a text that only grows at its end (streamed output), kept without
    // recounting the whole text each time: only its last character and what was appended are
    // counted again, so that an appended combining mark or the second half of a flag joins the
    // character before it. A text that was replaced rather than extended needs `reset()` first.
    class RunningCount {
    public:
        // The count of `text`, the text of the previous call with something appended.
        qsizetype update(const QString& text);
        void reset();

    private:
        // UTF-16 units before the last counted character, and the characters in them
        qsizetype settledLength_ = 0;
        qsizetype settledCount_ = 0;
    };
};
