#pragma once
#include "Cleanup/PostPasteLearningObservation.h"
#include "Input/PasteSession.h"

#include <QFuture>

#include <functional>
#include <optional>

class FocusedElementLocator;

// Reads the pasted-into field again after a paste.
struct PostPasteLearningObservationProvider {
    // The focused element's text when the frontmost application is still the one pasted into
    // (two absent identifiers count as the same); nothing otherwise, or when the field has no
    // text. Main thread (the accessibility reads are bounded in time).
    static std::optional<PostPasteLearningObservation> captureObservation(
        const PasteSession& session, FocusedElementLocator& locator);

    // The coordinator's `revisit` as the application uses it: a new locator for every read.
    static std::function<QFuture<std::optional<PostPasteLearningObservation>>(const PasteSession&)>
    revisitWithNewLocators();
};
