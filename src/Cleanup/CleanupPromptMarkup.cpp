/*
 * Finds prompt tags in quoted text with one regular expression and swaps their outer brackets.
 */
#include "Cleanup/CleanupPromptMarkup.h"

#include "Support/Regex.h"

QString CleanupPromptMarkup::neutralized(const QString& text)
{
    static const QRegularExpression markup = Regex::make(
        QStringLiteral(
            R"(<\s*/?\s*(?:USER-INPUT|WINDOW-OCR-CONTENT|CORRECTION-HINTS|OCR-RULES|think)\b[^<>]*>|<\|[^<>|\s]{1,64}\|>)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!text.contains(QLatin1Char('<'))) {
        return text;
    }
    QString result = text;
    // Matches are searched in the untouched input while the copy is edited; one unit replaces one
    // unit, so later offsets still fit.
    auto it = markup.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        result[match.capturedStart()] = QChar(0x2039); // ‹
        result[match.capturedEnd() - 1] = QChar(0x203A); // ›
    }
    return result;
}
