/*
 * Removes reasoning spans from text that arrives in pieces. feed() appends each piece to a buffer
 * and moves between inside and outside a span at each marker; finish() must follow the last piece
 * to release what is still held back.
 */
#include "Cleanup/ReasoningSpanFilter.h"

#include <algorithm>

namespace {

// The length of the longest tail of `text` that is a proper beginning of `marker`.
qsizetype partialMarkerTail(const QString& text, const QString& marker)
{
    // Only proper beginnings are tried, longest first, since the callers have already searched for
    // the whole marker. For a marker "[x]", "ab[x" gives 2 and "ab" gives 0.
    for (qsizetype length = std::min(text.size(), marker.size() - 1); length > 0; --length) {
        if (QStringView(text).right(length) == QStringView(marker).left(length)) {
            return length;
        }
    }
    return 0;
}

} // namespace

// In the enabled mode the text starts inside a span, so everything up to the first end marker is
// dropped without a start marker.
ReasoningSpanFilter::ReasoningSpanFilter(CleanupModelProbeThinkingMode mode)
    : filtering_(mode != CleanupModelProbeThinkingMode::none)
    , inside_(mode == CleanupModelProbeThinkingMode::enabled)
{
}

QString ReasoningSpanFilter::feed(const QString& piece)
{
    if (!filtering_) {
        return piece;
    }
    pending_ += piece;
    QString visible;
    for (;;) {
        if (inside_) {
            const qsizetype end = pending_.indexOf(reasoningEndMarker());
            if (end < 0) {
                // Hidden text is discarded except for a tail that the next piece may complete to
                // an end marker.
                pending_ = pending_.right(partialMarkerTail(pending_, reasoningEndMarker()));
                break;
            }
            pending_.remove(0, end + reasoningEndMarker().size());
            inside_ = false;
        } else {
            const qsizetype start = pending_.indexOf(reasoningStartMarker());
            if (start < 0) {
                // A possible start of a marker is held back, because text already returned cannot
                // be withdrawn.
                const qsizetype held = partialMarkerTail(pending_, reasoningStartMarker());
                visible += pending_.left(pending_.size() - held);
                pending_ = pending_.right(held);
                break;
            }
            visible += pending_.left(start);
            pending_.remove(0, start + reasoningStartMarker().size());
            inside_ = true;
        }
    }
    return visible;
}

QString ReasoningSpanFilter::finish()
{
    // Outside a span the held tail turned out to be ordinary text and is returned; an unclosed
    // span is dropped.
    QString rest = std::exchange(pending_, {});
    return inside_ ? QString() : rest;
}
