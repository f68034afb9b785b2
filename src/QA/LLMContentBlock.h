#pragma once
#include <QJsonObject>
#include <QString>

#include <variant>

// One block of a conversation turn: text, a tool call the assistant made (its input a JSON
// object), or the result of such a call, sent back in the next user turn.
class LLMContentBlock {
public:
    struct Text {
        QString text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct ToolUse {
        QString id;
        QString name;
        QJsonObject input;
        friend bool operator==(const ToolUse&, const ToolUse&) = default;
    };
    struct ToolResult {
        QString toolUseId;
        QString content;
        bool isError = false;
        friend bool operator==(const ToolResult&, const ToolResult&) = default;
    };
    using Value = std::variant<Text, ToolUse, ToolResult>;

    static LLMContentBlock text(const QString& text) { return LLMContentBlock(Text { text }); }
    static LLMContentBlock toolUse(const QString& id, const QString& name, const QJsonObject& input)
    {
        return LLMContentBlock(ToolUse { id, name, input });
    }
    static LLMContentBlock toolResult(const QString& toolUseId, const QString& content, bool isError)
    {
        return LLMContentBlock(ToolResult { toolUseId, content, isError });
    }

    const Value& value() const { return value_; }
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

    friend bool operator==(const LLMContentBlock&, const LLMContentBlock&) = default;

private:
    explicit LLMContentBlock(Value value)
        : value_(std::move(value))
    {
    }
    Value value_;
};
