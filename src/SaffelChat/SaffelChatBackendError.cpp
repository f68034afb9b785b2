/*
 * Maps a backend failure to user text, combining the stored message with fixed wording by case.
 */
#include "SaffelChat/SaffelChatBackendError.h"

QString SaffelChatBackendError::description() const
{
    switch (case_) {
    case Case::serverError:
        return QStringLiteral("Zo error: ") + message_;
    case Case::notConfigured:
        return QStringLiteral("Zazovor Orevuzo requires a Zo API key. Add one in Settings > Zazovor Orevuzo.");
    case Case::invalidResponse:
        return QStringLiteral("Received an invalid response from Zo.");
    case Case::platformFailure:
        return message_;
    }
    // Each enumerator returns inside the switch, so only an out-of-range value gets here.
    return message_;
}
