#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>

#include <variant>

// Reads the local model's output as it streams and separates the answer text from the tool calls
// the model writes as a JSON object between "<tool_call>" and "</tool_call>" tags. Reasoning
// between "<think>" and "</think>" is dropped. The output is read one user-perceived character
// at a time and the state carries over from chunk to chunk, so a tag split between chunks is
// still recognised; a "<" that starts no known tag (and a "<" that breaks a partial tag) stays
// text. A call body that is not a JSON object with a string "name" is no call: the whole block,
// tags included, comes out as text. One instance per completion, one thread.
class QwenToolCallParser {
public:
    // What a chunk completes: a piece of text, or one whole tool call. Two outputs are equal when
    // they are the same case with equal text or equal name; inputs are not compared.
    class Output {
    public:
        struct Text {
            QString text;
        };
        struct ToolCall {
            QString name;
            QJsonObject input;
        };
        using Value = std::variant<Text, ToolCall>;

        static Output text(const QString& text) { return Output(Text { text }); }
        static Output toolCall(const QString& name, const QJsonObject& input)
        {
            return Output(ToolCall { name, input });
        }

        const Value& value() const { return value_; }
        template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

        friend bool operator==(const Output& a, const Output& b);

    private:
        explicit Output(Value value)
            : value_(std::move(value))
        {
        }
        Value value_;
    };

    enum class State { text, openTag, toolCall, closeTag, thinkBlock, thinkCloseTag };

    // The outputs `chunk` completes, in order.
    QList<Output> consume(const QString& chunk);
    // What an unfinished tag or call leaves behind (an unfinished reasoning block gives nothing);
    // the parser is then as new.
    QList<Output> finish();

    State state() const { return state_; }

private:
    State state_ = State::text;
    QString pendingTag_;
    QString jsonBuffer_;
};
