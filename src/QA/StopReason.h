#pragma once
#include <QString>

// Why the model stopped a turn: the three known reasons, or any other wire value carried as is.
class StopReason {
public:
    enum class Case { endTurn, toolUse, maxTokens, other };

    static StopReason endTurn() { return StopReason(Case::endTurn, {}); }
    static StopReason toolUse() { return StopReason(Case::toolUse, {}); }
    static StopReason maxTokens() { return StopReason(Case::maxTokens, {}); }
    static StopReason other(const QString& text) { return StopReason(Case::other, text); }
    // "end_turn", "tool_use", "max_tokens"; any other text is `other` with that text.
    static StopReason fromWire(const QString& value);

    Case kind() const { return case_; }
    // The text of an `other` reason; empty for the named ones.
    const QString& otherText() const { return text_; }

    friend bool operator==(const StopReason&, const StopReason&) = default;

private:
    StopReason(Case c, QString text)
        : case_(c)
        , text_(std::move(text))
    {
    }
    Case case_;
    QString text_;
};
