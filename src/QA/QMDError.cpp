/*
 * Words each failure kind around one stored text, whose role (message, command or system reason)
 * depends on the kind.
 */
#include "QA/QMDError.h"

QString QMDError::description() const
{
    switch (case_) {
    case Case::commandFailed:
        return QStringLiteral("qmd failed: ") + text_;
    case Case::timedOut:
        return text_ + QStringLiteral(" timed out.");
    case Case::notInstalled:
        return QStringLiteral("qmd is not installed. Install with: npm install -g ") + npmPackageName();
    case Case::launchFailed:
        return text_;
    }
    return text_;
}
