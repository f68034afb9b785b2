#pragma once
#include <QString>

// One run of a word diff: text found in both texts, only in the new one or only in the old one.
// `text` is one token or several joined by the separator in force when they were added (one space
// for words, nothing for the letters of a refined word); `needsLeadingSpace` says whether one space
// goes before it when the list is flattened. Equality compares the kind and the text under
// canonical equivalence, not the space.
struct TranscriptionLabTextDiffSegment {
    enum class Kind { unchanged, inserted, removed };

    Kind kind = Kind::unchanged;
    QString text;
    bool needsLeadingSpace = false;

    friend bool operator==(const TranscriptionLabTextDiffSegment& lhs, const TranscriptionLabTextDiffSegment& rhs)
    {
        return lhs.kind == rhs.kind
            && (lhs.text == rhs.text
                || lhs.text.normalized(QString::NormalizationForm_C)
                    == rhs.text.normalized(QString::NormalizationForm_C));
    }
};
