#pragma once
#include "QA/ProviderUsage.h"
#include "QA/StopReason.h"

#include <QJsonObject>
#include <QString>

#include <variant>

// One event of a streamed model reply: a piece of text (never empty), one finished tool call
// with its whole input, or the end of the turn with its reason and token counts.
class ProviderEvent {
public:
    struct TextDelta {
        QString text;
        friend bool operator==(const TextDelta&, const TextDelta&) = default;
    };
    struct ToolUse {
        QString id;
        QString name;
        QJsonObject input;
        friend bool operator==(const ToolUse&, const ToolUse&) = default;
    };
    struct Stop {
        StopReason reason;
        ProviderUsage usage;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    using Value = std::variant<TextDelta, ToolUse, Stop>;

    static ProviderEvent textDelta(const QString& text) { return ProviderEvent(TextDelta { text }); }
    static ProviderEvent toolUse(const QString& id, const QString& name, const QJsonObject& input)
    {
        return ProviderEvent(ToolUse { id, name, input });
    }
    static ProviderEvent stop(const StopReason& reason, const ProviderUsage& usage)
    {
        return ProviderEvent(Stop { reason, usage });
    }

    const Value& value() const { return value_; }
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

    friend bool operator==(const ProviderEvent&, const ProviderEvent&) = default;

private:
    explicit ProviderEvent(Value value)
        : value_(std::move(value))
    {
    }
    Value value_;
};
