/*
 * Splits streamed model output into answer text and tool calls with a state machine that takes one
 * grapheme cluster per step. Ordinary text gathers in a buffer local to each consume call and goes
 * out before that call returns, while a partial tag and a call body wait in members for the next
 * chunk. When a call's closing tag is complete, its body is parsed as JSON, and the result decides
 * between a tool call and plain text. After the last chunk, finish has to be called, because only
 * it releases a tag or call that never closed.
 */
#include "QA/QwenToolCallParser.h"

#include "Support/GraphemeClusters.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <optional>

namespace {

const QString toolCallOpen = QStringLiteral("<tool_call>");
const QString toolCallClose = QStringLiteral("</tool_call>");
const QString thinkOpen = QStringLiteral("<think>");
const QString thinkClose = QStringLiteral("</think>");

// A call body: a JSON object whose "name" is a string; its input is "arguments" when that is an
// object, else empty.
std::optional<QwenToolCallParser::Output> parsedCall(const QString& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QStringLiteral("name"));
    // A missing name reads as an undefined value, so this one test rejects both an absent name and
    // one that is not a string.
    if (!name.isString()) {
        return std::nullopt;
    }
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    return QwenToolCallParser::Output::toolCall(
        name.toString(), arguments.isObject() ? arguments.toObject() : QJsonObject());
}

} // namespace

bool operator==(const QwenToolCallParser::Output& a, const QwenToolCallParser::Output& b)
{
    // The case held by `a` picks the branch; `as` gives null for any other case, so a text never
    // equals a call.
    if (const auto* text = a.as<QwenToolCallParser::Output::Text>()) {
        const auto* other = b.as<QwenToolCallParser::Output::Text>();
        return other && other->text == text->text;
    }
    const auto* call = a.as<QwenToolCallParser::Output::ToolCall>();
    const auto* other = b.as<QwenToolCallParser::Output::ToolCall>();
    return call && other && call->name == other->name;
}

QList<QwenToolCallParser::Output> QwenToolCallParser::consume(const QString& chunk)
{
    QList<Output> outputs;
    QString textBuffer;
    auto flush = [&] {
        if (!textBuffer.isEmpty()) {
            outputs.append(Output::text(textBuffer));
            textBuffer.clear();
        }
    };
    for (const QString& character : GraphemeClusters::split(chunk)) {
        const bool opensTag = character == u"<";
        switch (state_) {
        case State::text:
            if (opensTag) {
                // Text before a "<" goes out at once, ahead of whatever the tag turns out to be;
                // "a<b" in one chunk therefore yields two texts, "a" and "<b".
                flush();
                pendingTag_ = character;
                state_ = State::openTag;
            } else {
                textBuffer += character;
            }
            break;
        case State::openTag:
            // The tag is held only while it can still become a known one: "<t" fits both, "<to"
            // only the call tag, and "<tx" neither, so that returns to the text.
            pendingTag_ += character;
            if (pendingTag_ == toolCallOpen) {
                pendingTag_.clear();
                jsonBuffer_.clear();
                state_ = State::toolCall;
            } else if (pendingTag_ == thinkOpen) {
                flush();
                pendingTag_.clear();
                state_ = State::thinkBlock;
            } else if (!toolCallOpen.startsWith(pendingTag_) && !thinkOpen.startsWith(pendingTag_)) {
                textBuffer += pendingTag_;
                pendingTag_.clear();
                state_ = State::text;
            }
            break;
        case State::toolCall:
            if (opensTag) {
                pendingTag_ = character;
                state_ = State::closeTag;
            } else {
                jsonBuffer_ += character;
            }
            break;
        case State::closeTag:
            pendingTag_ += character;
            if (pendingTag_ == toolCallClose) {
                if (auto call = parsedCall(jsonBuffer_)) {
                    flush();
                    outputs.append(*call);
                } else {
                    // The block is rebuilt in the text buffer rather than appended as an output,
                    // so text that follows it in the same chunk joins it in one piece.
                    textBuffer += toolCallOpen + jsonBuffer_ + toolCallClose;
                }
                jsonBuffer_.clear();
                pendingTag_.clear();
                state_ = State::text;
            } else if (!toolCallClose.startsWith(pendingTag_)) {
                // A "<" within the JSON, as in "a<b", ends up here: the held "<b" goes back into
                // the body unchanged.
                jsonBuffer_ += pendingTag_;
                pendingTag_.clear();
                state_ = State::toolCall;
            }
            break;
        case State::thinkBlock:
            if (opensTag) {
                pendingTag_ = character;
                state_ = State::thinkCloseTag;
            }
            break;
        case State::thinkCloseTag:
            pendingTag_ += character;
            if (pendingTag_ == thinkClose) {
                pendingTag_.clear();
                state_ = State::text;
            } else if (!thinkClose.startsWith(pendingTag_)) {
                pendingTag_.clear();
                state_ = State::thinkBlock;
            }
            break;
        }
    }
    flush();
    return outputs;
}

QList<QwenToolCallParser::Output> QwenToolCallParser::finish()
{
    QList<Output> outputs;
    switch (state_) {
    // Nothing is left to release here: consume has already handed out its text, and reasoning is
    // dropped.
    case State::text:
    case State::thinkBlock:
    case State::thinkCloseTag:
        break;
    case State::openTag:
        outputs.append(Output::text(pendingTag_));
        break;
    case State::toolCall:
        // The opening tag was cleared when it matched, so it is put back from the constant.
        outputs.append(Output::text(toolCallOpen + jsonBuffer_));
        break;
    case State::closeTag:
        outputs.append(Output::text(toolCallOpen + jsonBuffer_ + pendingTag_));
        break;
    }
    state_ = State::text;
    pendingTag_.clear();
    jsonBuffer_.clear();
    return outputs;
}
