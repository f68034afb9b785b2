/*
 * Supplies the text reads that follow a paste. revisitWithNewLocators() returns a function that
 * hands captureObservation() to a locator's reader and passes the outcome on through a future.
 */
#include "Cleanup/PostPasteLearningObservationProvider.h"

#include "Input/FocusedElementLocator.h"

#include <QPromise>

std::optional<PostPasteLearningObservation> PostPasteLearningObservationProvider::captureObservation(
    const PasteSession& session, FocusedElementLocator& locator)
{
    // Checked before the text is read, so another application's field is never taken for the one
    // pasted into.
    if (locator.frontmostApplicationBundleIdentifier() != session.frontmostAppBundleIdentifier) {
        return std::nullopt;
    }
    const std::optional<QString> text = locator.focusedElementText();
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    // The text is returned untrimmed; trimming above only serves the blank test.
    return PostPasteLearningObservation { *text };
}

std::function<QFuture<std::optional<PostPasteLearningObservation>>(const PasteSession&)>
PostPasteLearningObservationProvider::revisitWithNewLocators()
{
    // The promise is shared with the answer callback, which keeps it alive after this function has
    // returned its future.
    return [](const PasteSession& session) {
        // read on the accessibility reader's thread, answered on the main thread
        auto promise = std::make_shared<QPromise<std::optional<PostPasteLearningObservation>>>();
        promise->start();
        FocusedElementLocator().read<std::optional<PostPasteLearningObservation>>(
            [session](FocusedElementLocator& locator) { return captureObservation(session, locator); },
            [promise](std::optional<PostPasteLearningObservation> observation) {
                promise->addResult(std::move(observation));
                promise->finish();
            });
        return promise->future();
    };
}
