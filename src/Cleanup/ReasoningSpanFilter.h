#pragma once
#include "Cleanup/CleanupModelProbeThinkingMode.h"

#include <QString>

// Keeps the model's reasoning out of the visible reply. With thinking `suppressed` or `enabled`
// the text between the reasoning start and end markers is dropped (with `enabled` the
// generation starts inside the reasoning); with `none` everything passes. Markers split across
// pieces are recognised: a piece's tail that may begin a marker is held back until the next one.
class ReasoningSpanFilter {
public:
    // The markers of every model family in the catalog.
    static QString reasoningStartMarker() { return QStringLiteral("<think>"); }
    static QString reasoningEndMarker() { return QStringLiteral("</think>"); }

    explicit ReasoningSpanFilter(CleanupModelProbeThinkingMode mode);

    // The visible text that this piece completes.
    QString feed(const QString& piece);
    // What is held back at the end: visible unless it is inside the reasoning.
    QString finish();

private:
    bool filtering_;
    bool inside_;
    QString pending_;
};
