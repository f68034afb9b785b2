#pragma once
#include "QA/AgentBackend.h"
#include "QA/LLMProvider.h"
#include "QA/LLMTool.h"
#include "QA/QAEvent.h"
#include "Support/EventStream.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>

// Drives a model through a tool-using conversation: each turn sends the system prompt, the
// conversation so far and the tool definitions to the provider, streams the model's text out,
// runs the tool calls of the turn one after another through `toolHandlers` (an unknown tool or a
// failed handler is an error result the model reads) and sends the results back, until a turn
// ends without tools, `maxIterations` turns were made, a failure or a stop. One extra turn asks
// for the answer when the model stopped silently after using tools.
//
// Every run reports through its own `QAEvent` stream, which always finishes without an error:
// failures are `error` events. Usage events carry the run's totals so far. A run ends with the
// status "Stopped" when the caller's stop token is triggered (checked before each turn, on each
// model event, and at once while a model reply is awaited) or the stream is cancelled; a tool
// call in progress completes first. Made as a shared pointer; a run holds the agent while it
// lasts, and an agent released before its run started ends that run without events. Main thread.
class MeetingQAAgent : public std::enable_shared_from_this<MeetingQAAgent> {
public:
    using Stream = EventStream<QAEvent>;
    using ToolResult = std::expected<QString, QString>;
    // Takes the model's input and calls `done` once, on the main thread, with the output or the
    // failure's description.
    using ToolHandler = std::function<void(const QJsonObject& input, std::function<void(const ToolResult&)> done)>;
    using InputSummarizer = std::function<QString(const QString& name, const QJsonObject& input)>;
    using OutputSummarizer = std::function<QString(const QString& name, const QString& output, bool isError)>;

    MeetingQAAgent(std::shared_ptr<LLMProvider> provider, AgentBackend backend, QString systemPrompt,
        QHash<QString, ToolHandler> toolHandlers, QList<LLMTool> toolDefinitions, InputSummarizer summarizeInput,
        OutputSummarizer summarizeOutput, int maxIterations);

    std::shared_ptr<Stream> ask(const QString& question, std::stop_token stop = {});
    std::shared_ptr<Stream> ask(const QList<LLMMessage>& messages, std::stop_token stop = {});

    // [grep, read_file, list_dir], with search first when asked for.
    static QList<LLMTool> qaToolDefinitions(bool includeSearch);
    // The one-line trace of a call of grep, read_file, list_dir or search; "" for other tools.
    static QString summarizeQAInput(const QString& name, const QJsonObject& input);

    static QString synthesisRequest();

    const std::shared_ptr<LLMProvider> provider;
    const AgentBackend backend;
    const QString systemPrompt;
    const QHash<QString, ToolHandler> toolHandlers;
    const QList<LLMTool> toolDefinitions;
    const InputSummarizer summarizeInput;
    const OutputSummarizer summarizeOutput;
    const int maxIterations;
};
