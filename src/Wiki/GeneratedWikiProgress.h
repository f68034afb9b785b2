/*
 * Holds one of several event shapes in a variant, so that a single type can travel from a running
 * generation to whoever shows its progress. Senders create events through the static functions,
 * and receivers either visit value() or ask as() for the one case they handle. Two events are
 * equal only when they hold the same case with equal fields.
 */
#pragma once
#include <QString>

#include <variant>

// One progress event of a wiki generation run, in the order a run can send them: step texts,
// model status lines, the extraction's start, its streamed tokens, its end, and each saved page.
class GeneratedWikiProgress {
public:
    struct Status {
        QString text;
        bool operator==(const Status&) const = default;
    };
    // Has the same field as Status but must stay a type of its own: the variant tells the two
    // apart by type alone.
    struct ModelStatus {
        QString text;
        bool operator==(const ModelStatus&) const = default;
    };
    struct FunctionStarted {
        QString name;
        QString system;
        QString user;
        bool operator==(const FunctionStarted&) const = default;
    };
    struct Token {
        QString text;
        bool operator==(const Token&) const = default;
    };
    struct FunctionFinished {
        QString name;
        QString output;
        int inputTokens = 0;
        int outputTokens = 0;
        bool operator==(const FunctionFinished&) const = default;
    };
    struct Saved {
        QString url;
        bool operator==(const Saved&) const = default;
    };
    using Value = std::variant<Status, ModelStatus, FunctionStarted, Token, FunctionFinished, Saved>;

    static GeneratedWikiProgress status(QString text) { return GeneratedWikiProgress(Status { std::move(text) }); }
    static GeneratedWikiProgress modelStatus(QString text)
    {
        return GeneratedWikiProgress(ModelStatus { std::move(text) });
    }
    static GeneratedWikiProgress functionStarted(QString name, QString system, QString user)
    {
        return GeneratedWikiProgress(FunctionStarted { std::move(name), std::move(system), std::move(user) });
    }
    static GeneratedWikiProgress token(QString text) { return GeneratedWikiProgress(Token { std::move(text) }); }
    static GeneratedWikiProgress functionFinished(QString name, QString output, int inputTokens, int outputTokens)
    {
        return GeneratedWikiProgress(
            FunctionFinished { std::move(name), std::move(output), inputTokens, outputTokens });
    }
    static GeneratedWikiProgress saved(QString url) { return GeneratedWikiProgress(Saved { std::move(url) }); }

    const Value& value() const { return value_; }
    // Null when the event holds another case. The pointer leads into this event, so it must not be
    // used after the event is gone or has been assigned a new value.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }
    bool operator==(const GeneratedWikiProgress&) const = default;

private:
    // Private, so that events outside the class start from the named functions above.
    explicit GeneratedWikiProgress(Value value)
        : value_(std::move(value))
    {
    }
    Value value_;
};
