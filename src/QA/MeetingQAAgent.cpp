/*
 * Runs the question-and-answer loop between a language model and the agent's tools. ask() returns
 * an event stream and posts a Run to the main thread; each turn of that Run opens a provider
 * stream, passes text on as it arrives and collects tool calls. Once the reply is complete the
 * tools run one by one, their results join the conversation and another turn is posted, until a
 * reply without tools, an error, the iteration cap or a stop leads to end(). Because steps are
 * posted, a late one can find the run already ended and must then do nothing.
 */
#include "QA/MeetingQAAgent.h"

#include "Support/MainThread.h"

#include <QJsonArray>

#include <optional>

namespace {

struct ToolUse {
    QString id;
    QString name;
    QJsonObject input;
};

// One run of the loop, alive while its posted steps and stream handlers hold it.
class Run : public std::enable_shared_from_this<Run> {
public:
    Run(std::shared_ptr<const MeetingQAAgent> agent, QList<LLMMessage> messages,
        MeetingQAAgent::Stream::Continuation continuation, std::stop_token stop)
        : agent(std::move(agent))
        , messages(std::move(messages))
        , continuation(std::move(continuation))
        , stop(std::move(stop))
    {
    }

    // The stop callback runs on whichever thread requests the stop, or right here if that has
    // already happened, so it only posts a check to the main thread. It holds the run weakly,
    // since a strong pointer would make the run own itself through stopCallback.
    void begin()
    {
        auto self = shared_from_this();
        stopCallback.emplace(stop, [weak = weak_from_this()] {
            MainThread::post([weak] {
                if (auto run = weak.lock()) {
                    run->stopIfWaiting();
                }
            });
        });
        startTurn();
    }

    // The consumer ended the stream.
    void terminated()
    {
        MainThread::post([weak = weak_from_this()] {
            if (auto run = weak.lock()) {
                run->stopIfWaiting();
            }
        });
    }

private:
    bool stopRequested() const { return stop.stop_requested() || continuation.isTerminated(); }

    // Every way out of a run passes through here. The flag is set first so that steps already
    // posted do nothing when they come up. The provider stream is cancelled in a later step
    // because end() can be reached from inside that stream's own event handler; once a reply has
    // finished the field is null and nothing is cancelled.
    void end()
    {
        ended = true;
        if (auto stream = std::exchange(providerStream, nullptr)) {
            MainThread::post([stream] { stream->cancel(); });
        }
        stopCallback.reset();
        continuation.finish();
    }

    void stopped()
    {
        continuation.yield(QAEvent::status(QStringLiteral("Stopped")));
        end();
    }

    // Ends the run at once only while a reply is awaited. During tool calls it does nothing and
    // leaves the stop for the next startTurn() to find.
    void stopIfWaiting()
    {
        if (!ended && waitingForModel && stopRequested()) {
            stopped();
        }
    }

    void startTurn()
    {
        if (ended) {
            return;
        }
        // A positive cap is caught earlier, by capped() on the last turn: with a cap of 3 the
        // turns are 0, 1 and 2, and turn 2 does not lead to nextTurn(). A cap of 0 or less ends
        // the run here, without a status event.
        if (iteration >= agent->maxIterations) {
            end();
            return;
        }
        if (stopRequested()) {
            stopped();
            return;
        }
        text.clear();
        // Stays in place if the provider finishes without a Stop event; a turn without tool calls
        // then ends in the error "Unexpected stop reason: missing".
        stopReason = StopReason::other(QStringLiteral("missing"));
        turnUsage = ProviderUsage {};
        assistantBlocks.clear();
        toolUses.clear();
        waitingForModel = true;
        // Must be set before the handlers are attached, because they accept an event only if its
        // stream equals this field.
        providerStream = agent->provider->complete(agent->systemPrompt, messages, agent->toolDefinitions);
        auto self = shared_from_this();
        const auto stream = providerStream;
        // Both handlers hold the run, which keeps it alive while the model answers, and carry
        // their stream so that a late call from an earlier turn can be told apart.
        stream->setHandlers([self, stream](const ProviderEvent& event) { self->onProviderEvent(stream, event); },
            [self, stream](const std::optional<QString>& error) {
                // Leave the stream's own call before going on.
                MainThread::post([self, stream, error] { self->onProviderFinished(stream, error); });
            });
    }

    void onProviderEvent(const std::shared_ptr<LLMProvider::Stream>& stream, const ProviderEvent& event)
    {
        if (ended || stream != providerStream) {
            return;
        }
        if (stopRequested()) {
            stopped();
            return;
        }
        if (const auto* delta = event.as<ProviderEvent::TextDelta>()) {
            text += delta->text;
            continuation.yield(QAEvent::text(delta->text));
        } else if (const auto* use = event.as<ProviderEvent::ToolUse>()) {
            // Kept twice, in order of arrival: toolUses is what runTool() works through,
            // assistantBlocks is what the model gets back as its own message.
            toolUses.append(ToolUse { use->id, use->name, use->input });
            assistantBlocks.append(LLMContentBlock::toolUse(use->id, use->name, use->input));
        } else if (const auto* stopEvent = event.as<ProviderEvent::Stop>()) {
            stopReason = stopEvent->reason;
            turnUsage = stopEvent->usage;
        }
    }

    void onProviderFinished(const std::shared_ptr<LLMProvider::Stream>& stream, const std::optional<QString>& error)
    {
        if (ended || stream != providerStream) {
            return;
        }
        // Clearing the field keeps end() from cancelling a stream that has finished, and clearing
        // the flag turns stopIfWaiting() off until the next turn.
        providerStream.reset();
        waitingForModel = false;
        if (error) {
            continuation.yield(QAEvent::error(*error));
            end();
            return;
        }
        // All text of the turn becomes one block ahead of the calls: text "A", a call, then text
        // "B" gives "AB" followed by the call.
        if (!text.isEmpty()) {
            assistantBlocks.prepend(LLMContentBlock::text(text));
        }
        // Comes before the branches so that a turn ending in max_tokens or an unexpected reason is
        // counted too. A provider error has already returned and adds nothing.
        emitUsage();
        // Tool calls take precedence over the stop reason, so the switch below sees only turns
        // without any. The assistant message has to precede the results that answer its calls by
        // id.
        if (!toolUses.isEmpty()) {
            messages.append(LLMMessage { LLMMessage::Role::assistant, assistantBlocks });
            results.clear();
            runTool(0);
            return;
        }
        switch (stopReason.kind()) {
        case StopReason::Case::endTurn:
            // The model used tools and then ended without a word, so a request for the answer is
            // added and one more turn made. The silent reply has no blocks and is not added to the
            // conversation. The synthesized flag allows this once per run; a second silent end
            // goes on to end(). The extra turn counts against the cap as well.
            if (text.isEmpty() && usedTools && !synthesized) {
                messages.append(LLMMessage::userText(MeetingQAAgent::synthesisRequest()));
                continuation.yield(QAEvent::status(QStringLiteral("Synthesizing answer from tool results…")));
                if (iteration == agent->maxIterations - 1) {
                    capped();
                    return;
                }
                synthesized = true;
                nextTurn();
                return;
            }
            end();
            return;
        case StopReason::Case::toolUse:
            end();
            return;
        case StopReason::Case::maxTokens:
            continuation.yield(QAEvent::error(QStringLiteral("Model hit max_tokens before finishing.")));
            end();
            return;
        case StopReason::Case::other:
            continuation.yield(QAEvent::error(QStringLiteral("Unexpected stop reason: ") + stopReason.otherText()));
            end();
            return;
        }
    }

    // Reports the run's totals, not the turn's figures: input counts of 100 and then 150 are
    // reported as 100 and 250. A consumer must therefore replace the earlier figures instead of
    // adding them up.
    void emitUsage()
    {
        total.inputTokens += turnUsage.inputTokens;
        total.outputTokens += turnUsage.outputTokens;
        total.cacheReadTokens += turnUsage.cacheReadTokens;
        total.cacheWriteTokens += turnUsage.cacheWriteTokens;
        continuation.yield(QAEvent::usage(
            QAUsage { agent->backend.shortDisplayName(), total.inputTokens, total.outputTokens, total.cacheReadTokens,
                total.cacheWriteTokens, agent->backend.estimatedCostUSD(total), agent->backend.isLocal() }));
    }

    // Works through the calls strictly in order: the posted step that records one result starts
    // the next call. With two calls the index goes 0, 1 and then 2, which closes the turn by
    // sending both results back in a single user message.
    void runTool(qsizetype index)
    {
        if (ended) {
            return;
        }
        if (index == toolUses.size()) {
            messages.append(LLMMessage { LLMMessage::Role::user, results });
            if (iteration == agent->maxIterations - 1) {
                capped();
                return;
            }
            usedTools = true;
            nextTurn();
            return;
        }
        const ToolUse use = toolUses[index];
        continuation.yield(QAEvent::toolCall(use.id, use.name, agent->summarizeInput(use.name, use.input), use.input));
        auto self = shared_from_this();
        // Shared by known and unknown tools. A handler may call it before returning, so the result
        // is recorded in a posted step; otherwise a list of quick tools would nest one runTool()
        // inside another.
        auto finished = [self, use, index](const MeetingQAAgent::ToolResult& result) {
            const bool isError = !result.has_value();
            const QString output = isError ? result.error() : *result;
            MainThread::post([self, use, index, output, isError] {
                if (self->ended) {
                    return;
                }
                self->continuation.yield(QAEvent::toolResult(
                    use.id, self->agent->summarizeOutput(use.name, output, isError), output, isError));
                self->results.append(LLMContentBlock::toolResult(use.id, output, isError));
                self->runTool(index + 1);
            });
        };
        const auto handler = agent->toolHandlers.constFind(use.name);
        if (handler == agent->toolHandlers.constEnd()) {
            finished(std::unexpected(QStringLiteral("Unknown tool: ") + use.name));
            return;
        }
        // A second call would add another result for the same id and start the next tool twice, so
        // only the first is passed on. A handler must call back at least once, as nothing else
        // moves the run past this tool.
        auto once = std::make_shared<bool>(false);
        (*handler)(use.input, [finished, once](const MeetingQAAgent::ToolResult& result) {
            if (!std::exchange(*once, true)) {
                finished(result);
            }
        });
    }

    void capped()
    {
        continuation.yield(
            QAEvent::status(QStringLiteral("Hit iteration cap of ") + QString::number(agent->maxIterations)));
        end();
    }

    // Posting lets the call stack of the finished turn unwind first. The posted step holds the
    // run, which may have no other owner at this point.
    void nextTurn()
    {
        ++iteration;
        MainThread::post([self = shared_from_this()] { self->startTurn(); });
    }

    const std::shared_ptr<const MeetingQAAgent> agent;
    QList<LLMMessage> messages;
    MeetingQAAgent::Stream::Continuation continuation;
    std::stop_token stop;
    std::optional<std::stop_callback<std::function<void()>>> stopCallback;

    int iteration = 0;
    ProviderUsage total;
    bool usedTools = false;
    bool synthesized = false;
    bool ended = false;
    bool waitingForModel = false;
    // The stream of the turn in progress, null between turns and after end(). Comparing against it
    // separates current events from late ones.
    std::shared_ptr<LLMProvider::Stream> providerStream;

    // The fields from here on belong to a single turn. startTurn() resets them, apart from
    // results, which is cleared when the tools begin.
    QString text;
    StopReason stopReason = StopReason::other(QStringLiteral("missing"));
    ProviderUsage turnUsage;
    QList<LLMContentBlock> assistantBlocks;
    QList<ToolUse> toolUses;
    QList<LLMContentBlock> results;
};

QJsonObject property(const QString& type, const QString& description = {})
{
    QJsonObject object { { QStringLiteral("type"), type } };
    if (!description.isEmpty()) {
        object.insert(QStringLiteral("description"), description);
    }
    return object;
}

QJsonObject schema(const QJsonObject& properties, const QStringList& required)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"), properties },
        { QStringLiteral("required"), QJsonArray::fromStringList(required) } };
}

} // namespace

MeetingQAAgent::MeetingQAAgent(std::shared_ptr<LLMProvider> provider, AgentBackend backend, QString systemPrompt,
    QHash<QString, ToolHandler> toolHandlers, QList<LLMTool> toolDefinitions, InputSummarizer summarizeInput,
    OutputSummarizer summarizeOutput, int maxIterations)
    : provider(std::move(provider))
    , backend(backend)
    , systemPrompt(std::move(systemPrompt))
    , toolHandlers(std::move(toolHandlers))
    , toolDefinitions(std::move(toolDefinitions))
    , summarizeInput(std::move(summarizeInput))
    , summarizeOutput(std::move(summarizeOutput))
    , maxIterations(maxIterations)
{
}

// Forbids further tools in words only: the extra turn is still sent the tool definitions, and any
// calls it makes are run as usual.
QString MeetingQAAgent::synthesisRequest()
{
    return QStringLiteral("Now write your final answer to the user's original question, citing source files as "
                          "path:line. If your searches did "
                          "not find enough to answer fully, summarize what you searched, what you found, and what the "
                          "closest match was. Do not "
                          "call any more tools — just write the answer.");
}

std::shared_ptr<MeetingQAAgent::Stream> MeetingQAAgent::ask(const QString& question, std::stop_token stop)
{
    return ask(QList<LLMMessage> { LLMMessage::userText(question) }, std::move(stop));
}

// The builder lambda captures by reference, so it relies on being run before ask() returns. The
// posted step outlives it and therefore has its own copies of the conversation, continuation and
// token.
std::shared_ptr<MeetingQAAgent::Stream> MeetingQAAgent::ask(const QList<LLMMessage>& messages, std::stop_token stop)
{
    return Stream::make([&](Stream& stream, Stream::Continuation continuation) {
        // A shared slot, because the termination handler is installed before the Run exists. If
        // the stream is ended before the start, the handler finds the slot empty and does nothing,
        // and startTurn() notices the termination instead. The slot is weak so that the handler
        // does not keep the run alive.
        auto started = std::make_shared<std::weak_ptr<Run>>();
        stream.setTerminationHandler([started] {
            if (auto run = started->lock()) {
                run->terminated();
            }
        });
        MainThread::post([weak = weak_from_this(), messages, continuation, stop, started] {
            const std::shared_ptr<MeetingQAAgent> agent = weak.lock();
            if (!agent) {
                continuation.finish();
                return;
            }
            auto run = std::make_shared<Run>(agent, messages, continuation, stop);
            *started = run;
            run->begin();
        });
    });
}

// The names must match the keys of toolHandlers and the branches of summarizeQAInput(). The texts
// and bounds also describe what MeetingQATools does: grep's 2 context lines and its maximum of 200
// groups, and read_file's maximum of 1000 lines, are the values used there.
QList<LLMTool> MeetingQAAgent::qaToolDefinitions(bool includeSearch)
{
    QList<LLMTool> tools;
    if (includeSearch) {
        QJsonObject k = property(QStringLiteral("integer"), QStringLiteral("How many results to return."));
        k.insert(QStringLiteral("default"), 8);
        k.insert(QStringLiteral("maximum"), 20);
        tools.append(LLMTool { QStringLiteral("search"),
            QStringLiteral(
                "Hybrid semantic + keyword search over the meeting archive (local, via qmd). Use this FIRST for "
                "conceptual or discovery questions where the transcript may not contain the question's exact words "
                "(e.g. 'companies building environment capture for robotics training'). Returns ranked excerpts with "
                "path:line citations, formatted like grep output. Prefer grep only for exact names, dates, or quoted "
                "strings."),
            schema(QJsonObject { { QStringLiteral("query"),
                                     property(QStringLiteral("string"),
                                         QStringLiteral(
                                             "Natural-language description of what you're looking for. Full phrases "
                                             "work better than keywords.")) },
                       { QStringLiteral("k"), k } },
                { QStringLiteral("query") }) });
    }
    QJsonObject caseInsensitive = property(QStringLiteral("boolean"));
    caseInsensitive.insert(QStringLiteral("default"), true);
    QJsonObject maxResults = property(QStringLiteral("integer"));
    maxResults.insert(QStringLiteral("default"), 50);
    maxResults.insert(QStringLiteral("maximum"), 200);
    tools.append(LLMTool { QStringLiteral("grep"),
        QStringLiteral(
            "Search the meeting archive for a regex pattern. Returns each match with 2 lines of context before and "
            "after, so you usually have enough to answer without a follow-up read_file. Match groups are separated "
            "by `--`. Lines marked with `:` are matches; lines marked with `-` are surrounding context. Prefer this "
            "over read_file when looking for names, dates, or specific phrases — it's much cheaper than reading "
            "whole files."),
        schema(QJsonObject { { QStringLiteral("pattern"),
                                 property(QStringLiteral("string"),
                                     QStringLiteral(
                                         "Regex pattern. Use plain strings for names. Use \\b for word boundaries.")) },
                   { QStringLiteral("path"),
                       property(QStringLiteral("string"),
                           QStringLiteral("Optional subdirectory or file relative to the archive root.")) },
                   { QStringLiteral("case_insensitive"), caseInsensitive },
                   { QStringLiteral("max_results"), maxResults } },
            { QStringLiteral("pattern") }) });
    QJsonObject offset = property(QStringLiteral("integer"), QStringLiteral("1-indexed starting line."));
    offset.insert(QStringLiteral("default"), 1);
    QJsonObject limit = property(QStringLiteral("integer"));
    limit.insert(QStringLiteral("default"), 200);
    limit.insert(QStringLiteral("maximum"), 1000);
    tools.append(LLMTool { QStringLiteral("read_file"),
        QStringLiteral(
            "Read a slice of a meeting transcript file. Returns the content with line numbers prepended for easy "
            "citation."),
        schema(QJsonObject { { QStringLiteral("path"),
                                 property(QStringLiteral("string"), QStringLiteral("Path relative to archive root.")) },
                   { QStringLiteral("offset"), offset }, { QStringLiteral("limit"), limit } },
            { QStringLiteral("path") }) });
    tools.append(LLMTool { QStringLiteral("list_dir"),
        QStringLiteral(
            "List entries in a directory inside the meeting archive. Use to discover meetings by date — directories "
            "are named YYYY-MM-DD."),
        schema(QJsonObject { { QStringLiteral("path"),
                   property(QStringLiteral("string"),
                       QStringLiteral("Path relative to archive root. Use '.' or empty string for the root.")) } },
            { QStringLiteral("path") }) });
    return tools;
}

QString MeetingQAAgent::summarizeQAInput(const QString& name, const QJsonObject& input)
{
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue value = input.value(QLatin1String(key));
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    // JSON numbers arrive as doubles, so only a value unchanged by the trip through qint64 counts
    // as whole: 40.0 gives "40", while 2.5 or a string gives the fallback.
    const auto number = [&](const char* key, qint64 fallback) -> QString {
        const QJsonValue value = input.value(QLatin1String(key));
        if (value.isDouble() && double(qint64(value.toDouble())) == value.toDouble()) {
            return QString::number(qint64(value.toDouble()));
        }
        return QString::number(fallback);
    };
    if (name == QLatin1String("grep")) {
        QString summary = QStringLiteral("pattern=\"") + text("pattern").value_or(QString()) + QLatin1Char('"');
        if (const auto path = text("path"); path && !path->isEmpty()) {
            summary += QStringLiteral(", path=\"") + *path + QLatin1Char('"');
        }
        return summary;
    }
    if (name == QLatin1String("read_file")) {
        return text("path").value_or(QStringLiteral("?")) + QStringLiteral(" offset=") + number("offset", 1)
            + QStringLiteral(" limit=") + number("limit", 200);
    }
    if (name == QLatin1String("list_dir")) {
        const auto path = text("path");
        return path && !path->isEmpty() ? *path : QStringLiteral("(root)");
    }
    if (name == QLatin1String("search")) {
        return QStringLiteral("query=\"") + text("query").value_or(QString()) + QLatin1Char('"');
    }
    return {};
}
