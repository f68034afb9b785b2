/*
 * Turns the JSON of one stream event at a time into provider events and keeps between calls what
 * later events need. Tool calls are gathered by content block index: a start stores id and name,
 * deltas append input text, and the stop parses and reports the whole. Usage and the stop reason
 * are collected along the way and go out with the final stop event. Fields that are absent or of
 * the wrong type are passed over; a call fails only for unparsable JSON, a payload without a text
 * type or an error event.
 */
#include "QA/AnthropicSSEAccumulator.h"

#include "QA/AnthropicProviderError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace {

// A JSON integer (a number without a fractional part); anything else gives nothing.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // An infinity equals its own truncation, so it needs the separate test. 12.0 gives 12, while
    // 12.5 gives nothing.
    if (!std::isfinite(number) || std::trunc(number) != number) {
        return std::nullopt;
    }
    return qint64(number);
}

} // namespace

AnthropicSSEAccumulator::AnthropicSSEAccumulator(EventHandler onEvent)
    : onEvent(std::move(onEvent))
{
}

std::expected<void, QString> AnthropicSSEAccumulator::handle(const QString& eventJSON)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(eventJSON.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return std::unexpected(parseError.errorString());
    }
    // For a document that is not an object this is an empty object, so the type lookup below is
    // harmless and the check rejects both cases together.
    const QJsonObject object = document.object();
    if (!document.isObject() || !object.value(QLatin1String("type")).isString()) {
        return std::unexpected(
            AnthropicProviderError::streamError(QStringLiteral("malformed SSE payload: ") + eventJSON.left(120))
                .description());
    }
    const QString type = object.value(QLatin1String("type")).toString();

    if (type == QLatin1String("message_start")) {
        const QJsonValue message = object.value(QLatin1String("message"));
        const QJsonValue counts = message.toObject().value(QLatin1String("usage"));
        if (message.isObject() && counts.isObject()) {
            const QJsonObject u = counts.toObject();
            // All four counts are replaced here and a missing one becomes 0, whereas
            // "message_delta" below overwrites only the counts it carries. With input 25 and
            // output 1 here and output 15 there, the stop event reports 25 and 15.
            usage = ProviderUsage { integer(u.value(QLatin1String("input_tokens"))).value_or(0),
                integer(u.value(QLatin1String("output_tokens"))).value_or(0),
                integer(u.value(QLatin1String("cache_read_input_tokens"))).value_or(0),
                integer(u.value(QLatin1String("cache_creation_input_tokens"))).value_or(0) };
        }
    } else if (type == QLatin1String("content_block_start")) {
        const auto index = integer(object.value(QLatin1String("index")));
        const QJsonValue block = object.value(QLatin1String("content_block"));
        const QJsonObject b = block.toObject();
        // Only tool calls need state. Text blocks are not recorded, since their deltas are passed
        // on as they come.
        if (index && block.isObject() && b.value(QLatin1String("type")).toString() == QLatin1String("tool_use")
            && b.value(QLatin1String("id")).isString() && b.value(QLatin1String("name")).isString()) {
            toolUseStarts.insert(
                int(*index), { b.value(QLatin1String("id")).toString(), b.value(QLatin1String("name")).toString() });
            // Starts from empty text, also when an earlier block left some under the same index.
            jsonBuffers.insert(int(*index), QString());
        }
    } else if (type == QLatin1String("content_block_delta")) {
        const auto index = integer(object.value(QLatin1String("index")));
        const QJsonValue delta = object.value(QLatin1String("delta"));
        if (index && delta.isObject()) {
            const QJsonObject d = delta.toObject();
            const QString deltaType = d.value(QLatin1String("type")).toString();
            if (deltaType == QLatin1String("text_delta")) {
                const QJsonValue text = d.value(QLatin1String("text"));
                if (text.isString() && !text.toString().isEmpty()) {
                    onEvent(ProviderEvent::textDelta(text.toString()));
                }
            } else if (deltaType == QLatin1String("input_json_delta")) {
                const QJsonValue partial = d.value(QLatin1String("partial_json"));
                if (partial.isString()) {
                    // A piece can end in the middle of a key or value, such as `{"pa` followed by
                    // `th":"x"}`, so nothing is parsed before the block stops.
                    jsonBuffers[int(*index)] += partial.toString();
                }
            }
        }
    } else if (type == QLatin1String("content_block_stop")) {
        const auto index = integer(object.value(QLatin1String("index")));
        // The stop of a text block finds no entry and passes without an event.
        if (index && toolUseStarts.contains(int(*index))) {
            QString json = jsonBuffers.value(int(*index));
            // A tool without arguments may send no input text at all, and empty text would not
            // parse as JSON.
            if (json.isEmpty()) {
                json = QStringLiteral("{}");
            }
            const QJsonDocument input = QJsonDocument::fromJson(json.toUtf8());
            const auto [id, name] = toolUseStarts.value(int(*index));
            // Input that does not parse to an object is reported as an empty one, so the call
            // itself still reaches the consumer.
            onEvent(ProviderEvent::toolUse(id, name, input.isObject() ? input.object() : QJsonObject()));
            // Once the entry is gone, a second stop for this index reports nothing.
            toolUseStarts.remove(int(*index));
            jsonBuffers.remove(int(*index));
        }
    } else if (type == QLatin1String("message_delta")) {
        const QJsonValue delta = object.value(QLatin1String("delta"));
        const QJsonValue reason = delta.toObject().value(QLatin1String("stop_reason"));
        if (delta.isObject() && reason.isString()) {
            // Held back until "message_stop", so that the reason and the final usage leave in one
            // event.
            pendingStopReason = parseStopReason(reason.toString());
        }
        const QJsonValue counts = object.value(QLatin1String("usage"));
        if (counts.isObject()) {
            const QJsonObject u = counts.toObject();
            if (const auto n = integer(u.value(QLatin1String("input_tokens")))) {
                usage.inputTokens = *n;
            }
            if (const auto n = integer(u.value(QLatin1String("output_tokens")))) {
                usage.outputTokens = *n;
            }
            if (const auto n = integer(u.value(QLatin1String("cache_read_input_tokens")))) {
                usage.cacheReadTokens = *n;
            }
            if (const auto n = integer(u.value(QLatin1String("cache_creation_input_tokens")))) {
                usage.cacheWriteTokens = *n;
            }
        }
    } else if (type == QLatin1String("message_stop")) {
        onEvent(ProviderEvent::stop(
            pendingStopReason.value_or(StopReason::other(QStringLiteral("missing_stop_reason"))), usage));
    } else if (type == QLatin1String("error")) {
        const QJsonValue error = object.value(QLatin1String("error"));
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        const QString text
            = error.isObject() && message.isString() ? message.toString() : QStringLiteral("unknown stream error");
        return std::unexpected(AnthropicProviderError::streamError(text).description());
    }
    // Types not named above, such as "ping", also end here: they change nothing and count as
    // success.
    return {};
}
