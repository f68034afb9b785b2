/*
 * Turns an error's kind, status and message into the one line of text a user reads; only the HTTP
 * case shows the status, and the last two kinds ignore the message.
 */
#include "QA/AnthropicProviderError.h"

QString AnthropicProviderError::description() const
{
    switch (case_) {
    case Case::httpError:
        return QStringLiteral("Claude API error ") + QString::number(status_) + QStringLiteral(": ") + message_;
    case Case::decodeError:
        return QStringLiteral("Failed to decode Claude response: ") + message_;
    case Case::streamError:
        return QStringLiteral("Stream error: ") + message_;
    case Case::missingAPIKey:
        return QStringLiteral("Claude API key not configured. Add it in Settings → Meeting Transcript.");
    case Case::invalidResponse:
        return QStringLiteral("Invalid response from Claude API.");
    }
    return {};
}
