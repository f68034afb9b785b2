/*
 * Gives a refused capture its one sentence for the user by visiting the stored case with one
 * lambda per alternative, so a case added to the variant without its text here does not compile.
 */
#include "Reader/ReaderCaptureError.h"

namespace {

// Merges the call operators of its base lambdas into one overload set; the type of the case then
// picks the text without a chain of tests.
template <class... Fs> struct ReaderErrorVisitor : Fs... {
    using Fs::operator()...;
};

} // namespace

QString ReaderCaptureError::description() const
{
    return std::visit(
        ReaderErrorVisitor {
            [](const FetchFailed& failed) {
                return QStringLiteral("Couldn't fetch the page (HTTP %1).").arg(failed.status);
            },
            [](const InvalidURL&) { return QStringLiteral("Not a valid URL."); },
            [](const DecodeFailed&) { return QStringLiteral("Couldn't decode the page text."); },
            [](const NoContent&) { return QStringLiteral("Couldn't find article content on the page."); },
            [](const TooLarge&) { return QStringLiteral("The page is too large to save."); },
            [](const TimedOut& late) {
                return late.stalled
                    ? QStringLiteral("The page did not answer within %1 seconds.").arg(late.seconds)
                    : QStringLiteral("The page did not finish loading within %1 seconds.").arg(late.seconds);
            },
            [](const Cancelled&) { return QStringLiteral("The capture was cancelled."); },
        },
        case_);
}
