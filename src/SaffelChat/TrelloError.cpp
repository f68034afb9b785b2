/*
 * Builds the text for each case, with the payload appended, left out or returned unchanged.
 */
#include "SaffelChat/TrelloError.h"

QString TrelloError::description() const
{
    switch (case_) {
    case Case::apiError:
        return QStringLiteral("Trello API error: ") + payload_;
    case Case::notConfigured:
        return QStringLiteral(
            "Trello is not configured. Add your API key, token, and list ID in Settings > Zazovor Orevuzo.");
    case Case::invalidResponse:
        return QStringLiteral("Invalid response from Trello API.");
    case Case::requestFailed:
    case Case::fileUnreadable:
        return payload_;
    }
    // Reached only by a value outside the enum, as the switch covers every case.
    return {};
}
