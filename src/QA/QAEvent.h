#pragma once
#include "QA/QAUsage.h"

#include <QJsonObject>
#include <QString>

#include <variant>

// One step of an answered question (or of any agent run), for the trace and the answer: a
// progress line, a tool call and its result (paired by id), a piece of the answer, the run's
// usage so far, or a failure.
class QAEvent {
public:
    struct Status {
        QString text;
    };
    struct ToolCall {
        QString id;
        QString name;
        QString inputSummary;
        QJsonObject fullInput;
    };
    struct ToolResult {
        QString id;
        QString summary;
        QString fullOutput;
        bool isError = false;
    };
    struct Text {
        QString text;
    };
    struct Usage {
        QAUsage usage;
    };
    struct Error {
        QString message;
    };
    using Value = std::variant<Status, ToolCall, ToolResult, Text, Usage, Error>;

    static QAEvent status(const QString& text) { return QAEvent(Status { text }); }
    static QAEvent toolCall(
        const QString& id, const QString& name, const QString& inputSummary, const QJsonObject& fullInput)
    {
        return QAEvent(ToolCall { id, name, inputSummary, fullInput });
    }
    static QAEvent toolResult(const QString& id, const QString& summary, const QString& fullOutput, bool isError)
    {
        return QAEvent(ToolResult { id, summary, fullOutput, isError });
    }
    static QAEvent text(const QString& text) { return QAEvent(Text { text }); }
    static QAEvent usage(const QAUsage& usage) { return QAEvent(Usage { usage }); }
    static QAEvent error(const QString& message) { return QAEvent(Error { message }); }

    const Value& value() const { return value_; }
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

private:
    explicit QAEvent(Value value)
        : value_(std::move(value))
    {
    }
    Value value_;
};
