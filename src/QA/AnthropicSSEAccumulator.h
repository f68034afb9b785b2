#pragma once
#include "QA/ProviderEvent.h"

#include <QHash>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

// Folds the server-sent events of one streamed Messages API reply into provider events: text
// deltas as they come, each tool call once its block stops (its input JSON gathered from the
// pieces and parsed then), and a stop event at "message_stop" with the usage and the announced
// reason ("missing_stop_reason" when none came). One per response; not thread-safe.
class AnthropicSSEAccumulator {
public:
    using EventHandler = std::function<void(const ProviderEvent&)>;

    explicit AnthropicSSEAccumulator(EventHandler onEvent);

    // One event's data text. Invalid JSON fails with the parser's message; data that is not an
    // object with a text "type" and "error" events fail with a stream error's description.
    std::expected<void, QString> handle(const QString& eventJSON);

    static StopReason parseStopReason(const QString& value) { return StopReason::fromWire(value); }

    QHash<int, QString> jsonBuffers;
    QHash<int, std::pair<QString, QString>> toolUseStarts;
    std::optional<StopReason> pendingStopReason;
    ProviderUsage usage;

private:
    EventHandler onEvent;
};
