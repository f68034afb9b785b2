/*
 * Picks the user-facing text of a backend error; only unsupportedRuntime shows its payload, so raw
 * model output stays out of the message.
 */
#include "Cleanup/CleanupBackendError.h"

QString CleanupBackendError::errorDescription() const
{
    switch (case_) {
    case Case::unsupportedRuntime:
        return payload_;
    case Case::unusableOutput:
        return QStringLiteral("The selected local model returned unusable output.");
    case Case::unavailable:
        return QStringLiteral("The selected local model is not available.");
    }
    return {};
}
