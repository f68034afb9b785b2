/*
 * Renders a conversation into one chat-markup prompt, hands it to the model service and turns the
 * text that comes back into provider events. The request is asynchronous: a shared Completion
 * carries the parser, the counters and the cancel flag from the first call until the reply ends.
 * Its end() is the single way out once pieces flow, whether the model finished or the reader
 * cancelled. The prompt half is static and stateless, and a tool's name is carried from an
 * assistant turn to the results that answer it by call id.
 */
#include "QA/LocalLLMProvider.h"

#include "Cleanup/TextCleanupManager.h"
#include "QA/QwenToolCallParser.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>

namespace {

// Counted in grapheme clusters, not UTF-16 units or model tokens.
constexpr qsizetype toolResultCharacterLimit = 4000;

const QString systemHeader = QStringLiteral("<|im_start|>system\n");
const QString userHeader = QStringLiteral("<|im_start|>user\n");
const QString assistantHeader = QStringLiteral("<|im_start|>assistant\n");
const QString endMarker = QStringLiteral("<|im_end|>\n");

QString toolInstructions()
{
    return QStringList {
        QStringLiteral("To call a tool, emit a tool_call block exactly like this \u2014 JSON inside XML tags:"),
        QStringLiteral("<tool_call>"),
        QStringLiteral("{\"name\": \"<tool name>\", \"arguments\": {<json arguments>}}"),
        QStringLiteral("</tool_call>"),
        QString(),
        QStringLiteral(
            "You may emit multiple tool_call blocks in a single turn. After each round of tools, the user message will "
            "contain <tool_response> blocks with the results \u2014 read them and either continue answering or call "
            "more "
            "tools. When you've gathered enough information, write your final answer in plain text with no tool_call "
            "tags."),
    }
        .join(u'\n');
}

// Compact output keeps an object on one line, which the one-tool-per-line list relies on.
// QJsonObject sorts its keys, so "arguments" is written before "name".
QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Empty text gets a line feed too, so an end marker placed after it still starts on a line of its
// own.
void endWithLineFeed(QString& text)
{
    if (!text.endsWith(u'\n')) {
        text += u'\n';
    }
}

// One completion: the parser, the call counter and the piece stream of the model service.
struct Completion {
    using Output = QwenToolCallParser::Output;

    LocalLLMProvider::Stream::Continuation continuation;
    std::function<qint64()> clock;
    QwenToolCallParser parser;
    std::shared_ptr<CleanupCompletionStream> pieces;
    int toolCalls = 0;
    bool sawToolCall = false;
    bool cancelled = false;
    bool ended = false;

    // Passes on what the parser has settled. Both consume() and end() go through here, so call
    // numbers run on across pieces and the final flush.
    void emitOutputs(const QList<Output>& outputs)
    {
        for (const Output& output : outputs) {
            if (const auto* text = output.as<Output::Text>()) {
                if (!text->text.isEmpty()) {
                    continuation.yield(ProviderEvent::textDelta(text->text));
                }
            } else if (const auto* call = output.as<Output::ToolCall>()) {
                ++toolCalls;
                sawToolCall = true;
                // The counter keeps calls within one reply apart even in the same millisecond: the
                // second call at clock 5000 is "qtu_2_5000".
                const QString id
                    = QStringLiteral("qtu_") + QString::number(toolCalls) + u'_' + QString::number(clock());
                continuation.yield(ProviderEvent::toolUse(id, call->name, call->input));
            }
        }
    }

    void consume(const QString& piece)
    {
        if (ended) {
            return;
        }
        // A cancelled reply drops this piece unparsed and closes the stream.
        if (cancelled) {
            return end();
        }
        emitOutputs(parser.consume(piece));
    }

    // What the parser still holds, the stop event and the end of the stream. The piece stream is
    // let go once its handler has returned.
    void end()
    {
        if (ended) {
            return;
        }
        // Set before anything is yielded or cancelled, so a call that comes back into end() or
        // consume() from the lines below returns at once and no second stop event is sent.
        ended = true;
        // Must come before the stop event: the flush can still release a tool call, and that
        // decides the stop reason.
        emitOutputs(parser.finish());
        continuation.yield(
            ProviderEvent::stop(sawToolCall ? StopReason::toolUse() : StopReason::endTurn(), ProviderUsage {}));
        continuation.finish();
        if (pieces) {
            pieces->cancel();
            // The piece stream's handlers own this completion and the completion owns the stream;
            // moving the pointer out breaks that cycle. The posted empty lambda holds the last
            // reference, so the stream is not destroyed while one of its handlers is still
            // running.
            MainThread::post([stream = std::move(pieces)] {});
        }
    }
};

} // namespace

LocalLLMProvider::LocalLLMProvider(
    std::shared_ptr<TextCleanupManager> cleanupManager, LocalCleanupModelKind modelKind, std::function<qint64()> clock)
    : cleanupManager(std::move(cleanupManager))
    , modelKind(modelKind)
    , clock(std::move(clock))
{
    if (!this->clock) {
        this->clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
}

std::shared_ptr<LocalLLMProvider::Stream> LocalLLMProvider::complete(
    const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools) const
{
    MainThread::assertCurrent();
    const LocalLanguageModelPrompt prompt = buildPromptSegments(system, messages, tools);
    // The lambda borrows the prompt and the other locals by reference, so it has to run before
    // complete() returns.
    return Stream::make([&](Stream& stream, Stream::Continuation continuation) {
        auto completion = std::make_shared<Completion>();
        completion->continuation = continuation;
        completion->clock = clock;
        // Held weakly, so this handler does not keep the completion alive. Before the service has
        // answered there is no piece stream to stop and only the flag is set; the callback below
        // acts on it.
        stream.setTerminationHandler([weak = std::weak_ptr<Completion>(completion)] {
            if (auto completion = weak.lock()) {
                completion->cancelled = true;
                if (completion->pieces) {
                    completion->end();
                }
            }
        });
        auto request = cleanupManager->streamCompletion(
            prompt, modelKind, CleanupModelProbeThinkingMode::suppressed, maxOutputTokens);
        FutureCallback::whenFinished(
            request, nullptr, [completion](QFuture<TextCleanupManager::StreamResult> finished) {
                // A future that ends without a result is handled like a service that is
                // unavailable.
                const auto result
                    = FutureCallback::resultOf(finished).value_or(std::unexpected(CleanupBackendError::unavailable()));
                if (!result) {
                    completion->continuation.finish(result.error().errorDescription());
                    return;
                }
                // Stored before the cancel check, so that end() finds the piece stream and cancels
                // it.
                completion->pieces = *result;
                if (completion->cancelled) {
                    return completion->end();
                }
                // These handlers keep the completion alive after this callback has returned.
                completion->pieces->setHandlers([completion](const QString& piece) { completion->consume(piece); },
                    [completion] { completion->end(); });
            });
    });
}

QString LocalLLMProvider::buildPrompt(
    const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools)
{
    QString prompt;
    for (const auto& segment : buildPromptSegments(system, messages, tools)) {
        prompt += segment.text;
    }
    return prompt;
}

LocalLanguageModelPrompt LocalLLMProvider::buildPromptSegments(
    const QString& system, const QList<LLMMessage>& messages, const QList<LLMTool>& tools)
{
    LocalLanguageModelPrompt segments;
    // Empty text adds no segment.
    auto add = [&segments](const QString& text, bool markup) {
        if (!text.isEmpty()) {
            segments.append({ text, markup });
        }
    };
    add(systemHeader, true);
    add(buildSystemBody(system, tools), false);
    add(endMarker, true);
    QHash<QString, QString> idToToolName;
    for (const LLMMessage& message : messages) {
        if (message.role == LLMMessage::Role::assistant) {
            add(assistantHeader, true);
            add(encodeAssistantContent(message.content), false);
            add(endMarker, true);
            // Recorded after the turn is rendered, for the user turns that follow. A result placed
            // before its call finds no name, and a repeated id takes the latest one.
            for (const LLMContentBlock& block : message.content) {
                if (const auto* call = block.as<LLMContentBlock::ToolUse>()) {
                    idToToolName.insert(call->id, call->name);
                }
            }
        } else {
            add(userHeader, true);
            add(encodeUserContent(message.content, idToToolName), false);
            add(endMarker, true);
        }
    }
    // Left without an end marker, so the model's output continues this turn.
    add(assistantHeader, true);
    return segments;
}

QString LocalLLMProvider::buildSystemBody(const QString& system, const QList<LLMTool>& tools)
{
    QString body = system;
    if (!tools.isEmpty()) {
        body += QStringLiteral("\n\nYou have access to tools that search the meeting archive. Call them when the "
                               "user's question needs information from "
                               "past meetings.\n\n");
        body += QStringLiteral("<tools>\n");
        for (const LLMTool& tool : tools) {
            body += compactJson(QJsonObject { { QStringLiteral("name"), tool.name },
                        { QStringLiteral("description"), tool.description },
                        { QStringLiteral("parameters"), tool.inputSchema } })
                + u'\n';
        }
        body += QStringLiteral("</tools>\n\n");
        body += toolInstructions();
    }
    // Added even when the text already ends in a line feed: "Be brief." becomes "Be brief.\n", and
    // "Be brief.\n" gains a blank line.
    return body + u'\n';
}

QString LocalLLMProvider::encodeUserContent(
    const QList<LLMContentBlock>& blocks, const QHash<QString, QString>& idToToolName)
{
    QString content;
    for (const LLMContentBlock& block : blocks) {
        if (const auto* text = block.as<LLMContentBlock::Text>()) {
            content += text->text;
            // Closes each text block's line, so the next block or a <tool_response> tag never runs
            // on from it. Tool calls in a user turn are skipped.
            endWithLineFeed(content);
        } else if (const auto* result = block.as<LLMContentBlock::ToolResult>()) {
            // The "ERROR: " prefix stands outside the truncation and does not count towards its
            // limit.
            content += QStringLiteral("<tool_response name=\"")
                + idToToolName.value(result->toolUseId, QStringLiteral("tool")) + QStringLiteral("\">\n")
                + (result->isError ? QStringLiteral("ERROR: ") : QString()) + truncatedToolResult(result->content)
                + QStringLiteral("\n</tool_response>\n");
        }
    }
    endWithLineFeed(content);
    return content;
}

QString LocalLLMProvider::encodeAssistantContent(const QList<LLMContentBlock>& blocks)
{
    QString content;
    for (const LLMContentBlock& block : blocks) {
        if (const auto* text = block.as<LLMContentBlock::Text>()) {
            // Neighbouring text blocks are joined with nothing between them, so a sentence split
            // over two blocks stays whole.
            content += text->text;
        } else if (const auto* call = block.as<LLMContentBlock::ToolUse>()) {
            // The leading line feed puts the tag on its own line after text that has none; a turn
            // that starts with a call therefore begins with a blank line.
            content += QStringLiteral("\n<tool_call>\n")
                + compactJson(QJsonObject {
                    { QStringLiteral("name"), call->name }, { QStringLiteral("arguments"), call->input } })
                + QStringLiteral("\n</tool_call>\n");
        }
    }
    endWithLineFeed(content);
    return content;
}

QString LocalLLMProvider::truncatedToolResult(const QString& content)
{
    const qsizetype characters = GraphemeClusters::count(content);
    if (characters <= toolResultCharacterLimit) {
        return content;
    }
    // Content of 4250 characters keeps its first 4000 and ends in "[truncated 250 characters]", so
    // the text returned is slightly longer than the limit.
    return GraphemeClusters::prefix(content, toolResultCharacterLimit) + QStringLiteral("\n\u2026[truncated ")
        + QString::number(characters - toolResultCharacterLimit) + QStringLiteral(" characters]");
}
