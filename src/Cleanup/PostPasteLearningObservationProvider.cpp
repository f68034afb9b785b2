#include "Cleanup/PostPasteLearningObservationProvider.h"

#include "Input/FocusedElementLocator.h"

std::optional<PostPasteLearningObservation> PostPasteLearningObservationProvider::captureObservation(const PasteSession& session,
                                                                                                    FocusedElementLocator& locator)
{
    if (locator.frontmostApplicationBundleIdentifier() != session.frontmostAppBundleIdentifier) {
        return std::nullopt;
    }
    const std::optional<QString> text = locator.focusedElementText();
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return PostPasteLearningObservation{*text};
}

std::function<QFuture<std::optional<PostPasteLearningObservation>>(const PasteSession&)>
PostPasteLearningObservationProvider::revisitWithNewLocators()
{
    return [](const PasteSession& session) {
        FocusedElementLocator locator;
        return QtFuture::makeReadyFuture(captureObservation(session, locator));
    };
}
