#pragma once
#include <QRegularExpression>

// Regular expressions as the rest of the code expects them: \w, \b, \d and the case-insensitive
// option understand Unicode. Check isValid() on patterns that come from outside.
struct Regex {
    static QRegularExpression make(
        const QString& pattern, QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
    {
        return QRegularExpression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    }
};
