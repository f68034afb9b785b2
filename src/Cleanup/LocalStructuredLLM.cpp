/*
 * Turns a system and a user text into a model answer: rendered, streamed, cleared of reasoning
 * and, for the JSON calls, parsed. Each public call that asks the model goes through
 * runCompletion, which gathers the pieces in a shared Reading and hands a trace or a backend error
 * to a continuation. The JSON calls nest their further attempts in these continuations, so an
 * attempt starts only once the answer before it has been judged and the stop token tested. Pending
 * calls work on copies and do not use the LocalStructuredLLM object that started them.
 */
#include "Cleanup/LocalStructuredLLM.h"

#include "Cleanup/TextCleanupManager.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"

#include <QJsonDocument>
#include <QPromise>

namespace {

using TraceResult = LocalStructuredLLM::TraceResult;
using CompletionTrace = LocalStructuredLLM::CompletionTrace;
using Done = std::function<void(TraceResult)>;

// The phase names appear only in the status line that runCompletion builds, so calls without a
// status handler never show them.
const QString primaryPhase = QStringLiteral("primary prompt context");
const QString retryPhase = QStringLiteral("JSON retry prompt context");
const QString repairPhase = QStringLiteral("JSON repair prompt context");

// The JSON calls copy this into their continuations, which keeps the manager alive for a later
// attempt even when the object that started the call is gone.
struct Model {
    std::shared_ptr<TextCleanupManager> manager;
    LocalCleanupModelKind kind;
};

// The text of an answer as it is streamed, until the stream ends or the caller stops.
struct Reading {
    // The stream's handlers hold this Reading and the Reading holds the stream. The cycle lasts
    // until finish drops this pointer.
    std::shared_ptr<CleanupCompletionStream> stream;
    QString raw;
    // Set once by finish; after that, late pieces are ignored and a second end has no effect.
    bool done = false;
};

// One completion: render, stream, strip reasoning, trim.
void runCompletion(const Model& model, const QString& system, const QString& user, const QString& phase,
    LocalStructuredLLM::TokenHandler onToken, LocalStructuredLLM::StatusHandler onStatus, std::stop_token stop,
    Done done)
{
    // The joined string serves only the token estimate; the model is sent the segments.
    const QString prompt = LocalStructuredLLM::buildPrompt(system, user);
    const LocalLanguageModelPrompt segments = LocalStructuredLLM::buildPromptSegments(system, user);
    const int inputTokens = LocalStructuredLLM::estimatedTokenCount(prompt);
    if (onStatus) {
        // Both parts must hold: an active model of another kind is still announced as a load.
        const bool inMemory = model.manager->activeModel() && model.manager->activeLoadedModelKind() == model.kind;
        onStatus(inMemory ? QStringLiteral("Local model is already in memory")
                          : QStringLiteral("Loading local model into memory"));
    }
    auto call = model.manager->streamCompletion(
        segments, model.kind, CleanupModelProbeThinkingMode::suppressed, LocalGenerationLimits::page);
    FutureCallback::whenFinished(call, nullptr, [=](QFuture<TextCleanupManager::StreamResult> finished) {
        const auto result = FutureCallback::resultOf(finished);
        // Two layers can fail: a future that ended without a result becomes "unavailable", while
        // an error inside the result is passed on as it is.
        if (!result) {
            return done(std::unexpected(CleanupBackendError::unavailable()));
        }
        if (!result->has_value()) {
            return done(std::unexpected(result->error()));
        }
        if (onStatus) {
            onStatus(QStringLiteral("Pre-loading ") + phase + QStringLiteral(": reading ~")
                + QString::number(inputTokens) + QStringLiteral(" input tokens before first output"));
        }
        auto reading = std::make_shared<Reading>();
        // The first star unwraps the future's result, the second the stream inside it.
        reading->stream = **result;
        auto finish = [reading, inputTokens, done] {
            if (reading->done) {
                return;
            }
            // Set before done is called, so that an end reported again while the continuation runs
            // cannot complete the call twice.
            reading->done = true;
            // Trimming comes after stripping because a removed span leaves its surrounding line
            // breaks behind: "<think>a</think>", two line breaks and "{}" become just "{}".
            const QString output = LocalStructuredLLM::stripThinking(reading->raw).trimmed();
            // the stream holds these handlers: let it go once they have returned
            MainThread::post([reading] { reading->stream.reset(); });
            // A stopped answer is delivered as a success too, with the text so far, which is why
            // the JSON calls test the stop token themselves. Output tokens are estimated after
            // stripping, so reasoning is not counted.
            done(CompletionTrace { output, inputTokens, LocalStructuredLLM::estimatedTokenCount(output) });
        };
        // The handlers go in before cancelOnStop, so a stop that was requested earlier already
        // finds finish in place.
        reading->stream->setHandlers(
            [reading, onToken, stop, finish](const QString& piece) {
                if (reading->done) {
                    return;
                }
                // Tested before the piece is added: the piece that arrives after a stop is neither
                // kept nor passed to onToken.
                if (stop.stop_requested()) {
                    reading->stream->cancel();
                    // If cancel() has already reported the end through the other handler, this
                    // call finds done set and returns.
                    return finish();
                }
                reading->raw += piece;
                if (onToken) {
                    onToken(piece);
                }
            },
            finish);
        // a stop ends the model's run at once, also while it still reads the prompt
        reading->stream->cancelOnStop(stop);
    });
}

// One repair attempt: an object, or nothing (the model call failed or gave no object).
void runRepair(const Model& model, const QString& malformed, const QString& user,
    LocalStructuredLLM::TokenHandler onToken, LocalStructuredLLM::StatusHandler onStatus, std::stop_token stop,
    std::function<void(std::optional<std::pair<QJsonObject, CompletionTrace>>)> done)
{
    const QString system = QStringLiteral("/no_think\nYou repair malformed model output into valid JSON. Output ONLY "
                                          "one JSON object.\nDo not add facts. Do not explain. Do "
                                          "not use markdown fences.");
    // Only the user text of the original task is quoted, cut to its first 4000 characters; its
    // system text is not. The malformed output goes in whole, so the prompt grows with the failed
    // answer.
    const QString repairUser
        = QStringLiteral(
              "Convert the malformed output below into the JSON object requested by the original task.\nIf an item is "
              "incomplete, keep supported fields and use empty strings or empty arrays for missing values.\nOutput "
              "ONLY valid JSON.\n\nOriginal task and shape:\n")
        + GraphemeClusters::prefix(user, 4000) + QStringLiteral("\n\nMalformed output:\n") + malformed;
    runCompletion(model, system, repairUser, repairPhase, onToken, onStatus, stop, [done](TraceResult result) {
        // The backend error is dropped here. The caller therefore moves on after a failed repair
        // call just as after a repair without an object, and its final error may be notJSON.
        if (!result) {
            return done(std::nullopt);
        }
        if (auto object = LocalStructuredLLM::extractJSONObject(result->output)) {
            return done(std::pair { *object, *result });
        }
        done(std::nullopt);
    });
}

} // namespace

QString LocalStructuredLLM::LLMError::errorDescription() const
{
    return QStringLiteral("Local model did not return valid JSON. Output began: ")
        + GraphemeClusters::prefix(output_, 160);
}

QString LocalStructuredLLM::errorDescription(const Failure& failure)
{
    // The generic lambda is compiled for each alternative of Failure, so a type added to the
    // variant needs an errorDescription() as well.
    return std::visit([](const auto& error) { return error.errorDescription(); }, failure);
}

const QString& LocalStructuredLLM::retryReminder()
{
    // Begins with two line breaks because it is appended directly to the user text, without a
    // separator.
    static const QString reminder = QStringLiteral("\n\nIMPORTANT: your previous reply was not valid JSON. Reply again "
                                                   "with ONLY a single JSON object \u2014 no prose, no markdown "
                                                   "fences, no explanation before or after it.");
    return reminder;
}

LocalStructuredLLM::LocalStructuredLLM(
    std::shared_ptr<TextCleanupManager> cleanupManager, LocalCleanupModelKind modelKind)
    : cleanupManager_(std::move(cleanupManager))
    , modelKind_(modelKind)
{
}

LocalLanguageModelPrompt LocalStructuredLLM::buildPromptSegments(const QString& system, const QString& user)
{
    // The flag is true for markup and false for plain text, so a role marker typed inside the user
    // text stays within a plain segment. Joined, the five parts must equal buildPrompt, or the
    // token estimate no longer describes what is sent.
    return {
        { QStringLiteral("<|im_start|>system\n"), true },
        { system, false },
        { QStringLiteral("\n<|im_end|>\n<|im_start|>user\n"), true },
        { user, false },
        { QStringLiteral("\n<|im_end|>\n<|im_start|>assistant\n"), true },
    };
}

QString LocalStructuredLLM::buildPrompt(const QString& system, const QString& user)
{
    return QStringLiteral("<|im_start|>system\n") + system + QStringLiteral("\n<|im_end|>\n<|im_start|>user\n") + user
        + QStringLiteral("\n<|im_end|>\n<|im_start|>assistant\n");
}

QString LocalStructuredLLM::stripThinking(const QString& text)
{
    static const QString open = QStringLiteral("<think>");
    static const QString close = QStringLiteral("</think>");
    QString result = text;
    qsizetype start;
    // Each pass removes at least one opening tag, so the loop ends. A closing tag without an
    // opening one is left in the text.
    while ((start = result.indexOf(open)) != -1) {
        const qsizetype end = result.indexOf(close, start + open.size());
        if (end == -1) {
            // An unclosed span runs to the end of the text: "a<think>b" becomes "a". An answer
            // stopped in the middle of its reasoning thus keeps only what came before it.
            result.truncate(start);
        } else {
            // The count covers both tags and the text between. In "a<think>b</think>c" start is 1
            // and end is 9, so 9 + 8 - 1 = 16 characters go and "ac" remains.
            result.remove(start, end + close.size() - start);
        }
    }
    return result;
}

std::optional<QJsonObject> LocalStructuredLLM::extractJSONObject(const QString& text)
{
    // Answers from runCompletion are already stripped and pass unchanged; this serves callers that
    // hand in raw text, where reasoning could contain braces of its own.
    const QString stripped = stripThinking(text);
    const qsizetype first = stripped.indexOf(QLatin1Char('{'));
    if (first == -1) {
        return std::nullopt;
    }
    // Finds the brace that closes the first one, skipping braces inside strings. In {"a":"}"} the
    // brace at index 6 is within a string, so depth returns to 0 at index 8 and nine characters
    // are parsed. Text after that is ignored.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype last = -1;
    for (qsizetype i = first; i < stripped.size(); ++i) {
        const QChar c = stripped.at(i);
        if (inString) {
            // Covers exactly the one character after a backslash, so \" does not end the string,
            // while in \\" the second backslash is used up and the quote does.
            if (escaped) {
                escaped = false;
            } else if (c == QLatin1Char('\\')) {
                escaped = true;
            } else if (c == QLatin1Char('"')) {
                inString = false;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            if (--depth == 0) {
                last = i;
                break;
            }
        }
    }
    // The object never closed, as when an answer was cut off. Nothing is guessed here; the JSON
    // calls may then make another attempt.
    if (last == -1) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stripped.mid(first, last - first + 1).toUtf8(), &error);
    // Balanced braces are not yet valid JSON: a span such as {a} reaches this point and is
    // refused. No later brace in the text is tried.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

int LocalStructuredLLM::estimatedTokenCount(const QString& text)
{
    return int(estimatedTokenCountOfCharacters(GraphemeClusters::count(text)));
}

qint64 LocalStructuredLLM::estimatedTokenCountOfCharacters(qint64 characters)
{
    // Adding 3 makes the integer division round up: 4 characters give 7 / 4 = 1 and 5 give 8 / 4 =
    // 2. An empty text gives 3 / 4 = 0, which is raised to 1.
    return std::max<qint64>(1, (characters + 3) / 4);
}

QFuture<LocalStructuredLLM::TraceResult> LocalStructuredLLM::completeWithTrace(const QString& system,
    const QString& user, const QString& phase, TokenHandler onToken, StatusHandler onStatus, std::stop_token stop)
{
    MainThread::assertCurrent();
    auto [future, reply] = FutureCallback::reply<TraceResult>();
    // The reply itself is the continuation, so a trace or a backend error reaches the future
    // unchanged.
    runCompletion({ cleanupManager_, modelKind_ }, system, user, phase, std::move(onToken), std::move(onStatus),
        std::move(stop), reply);
    return future;
}

QFuture<LocalStructuredLLM::TextResult> LocalStructuredLLM::complete(
    const QString& system, const QString& user, std::stop_token stop)
{
    MainThread::assertCurrent();
    auto [future, reply] = FutureCallback::reply<TextResult>();
    runCompletion({ cleanupManager_, modelKind_ }, system, user, primaryPhase, {}, {}, std::move(stop),
        [reply](TraceResult result) {
            if (!result) {
                return reply(std::unexpected(result.error()));
            }
            // An empty answer counts as a success here and yields an empty string.
            reply(result->output);
        });
    return future;
}

QFuture<LocalStructuredLLM::ObjectResult> LocalStructuredLLM::completeJSONObject(
    const QString& system, const QString& user, std::stop_token stop)
{
    MainThread::assertCurrent();
    auto [future, reply] = FutureCallback::reply<ObjectResult>();
    const Model model { cleanupManager_, modelKind_ };
    // The lambda may run after this function has returned, so it copies the model, both texts and
    // the stop token it needs for a retry.
    runCompletion(model, system, user, primaryPhase, {}, {}, stop, [=](TraceResult primary) {
        if (!primary) {
            return reply(std::unexpected(Failure(primary.error())));
        }
        if (auto object = extractJSONObject(primary->output)) {
            return reply(*object);
        }
        const QString primaryOutput = primary->output;
        // a stopped call makes no further attempt
        if (stop.stop_requested()) {
            // A stop has no error of its own: a complete object in the partial text was returned
            // above, and anything else ends as notJSON.
            return reply(std::unexpected(Failure(LLMError::notJSON(primaryOutput))));
        }
        // The retry asks the original question again with the reminder added; the model is not
        // shown its failed answer.
        runCompletion(model, system, user + retryReminder(), retryPhase, {}, {}, stop, [=](TraceResult retry) {
            if (!retry) {
                return reply(std::unexpected(Failure(retry.error())));
            }
            if (auto object = extractJSONObject(retry->output)) {
                return reply(*object);
            }
            // An empty retry would leave the error message nothing to quote, so the primary output
            // stands in for it.
            reply(std::unexpected(Failure(LLMError::notJSON(retry->output.isEmpty() ? primaryOutput : retry->output))));
        });
    });
    return future;
}

QFuture<LocalStructuredLLM::ObjectWithTraceResult> LocalStructuredLLM::completeJSONObjectWithTrace(
    const QString& system, const QString& user, TokenHandler onToken, StatusHandler onStatus, std::stop_token stop)
{
    MainThread::assertCurrent();
    auto [future, reply] = FutureCallback::reply<ObjectWithTraceResult>();
    const Model model { cleanupManager_, modelKind_ };
    // Keeps the output of the answer that gave the object but adds up the tokens of the listed
    // attempts: 100 in and 20 out plus 60 in and 10 out give 160 and 30.
    auto sum = [](const QString& output, std::initializer_list<CompletionTrace> traces) {
        CompletionTrace total { output, 0, 0 };
        for (const auto& t : traces) {
            total.inputTokens += t.inputTokens;
            total.outputTokens += t.outputTokens;
        }
        return total;
    };
    // 1. primary
    runCompletion(model, system, user, primaryPhase, onToken, onStatus, stop, [=](TraceResult primaryResult) {
        if (!primaryResult) {
            return reply(std::unexpected(Failure(primaryResult.error())));
        }
        const CompletionTrace primary = *primaryResult;
        if (auto object = extractJSONObject(primary.output)) {
            return reply(ObjectWithTrace { *object, primary });
        }
        // a stopped call makes no further attempt
        if (stop.stop_requested()) {
            return reply(std::unexpected(Failure(LLMError::notJSON(primary.output))));
        }
        // 2. repair of the primary output
        runRepair(model, primary.output, user, onToken, onStatus, stop, [=](auto firstRepair) {
            if (firstRepair) {
                return reply(ObjectWithTrace {
                    firstRepair->first, sum(firstRepair->second.output, { primary, firstRepair->second }) });
            }
            // Tested again because the stop may have come during the repair, which then simply
            // returns without an object.
            if (stop.stop_requested()) {
                return reply(std::unexpected(Failure(LLMError::notJSON(primary.output))));
            }
            // 3. retry with the reminder
            runCompletion(model, system, user + retryReminder(), retryPhase, onToken, onStatus, stop,
                [=](TraceResult retryResult) {
                    // Unlike a failed repair, a backend error in the primary call or the retry
                    // ends the chain and is reported.
                    if (!retryResult) {
                        return reply(std::unexpected(Failure(retryResult.error())));
                    }
                    const CompletionTrace retry = *retryResult;
                    if (auto object = extractJSONObject(retry.output)) {
                        // The first repair is missing from this sum because runRepair hands back
                        // no trace when it finds no object.
                        return reply(ObjectWithTrace { *object, sum(retry.output, { primary, retry }) });
                    }
                    // 4. repair of the retry's output (the primary's when the retry said nothing)
                    const QString malformed = retry.output.isEmpty() ? primary.output : retry.output;
                    if (stop.stop_requested()) {
                        return reply(std::unexpected(Failure(LLMError::notJSON(malformed))));
                    }
                    runRepair(model, malformed, user, onToken, onStatus, stop, [=](auto secondRepair) {
                        if (secondRepair) {
                            return reply(ObjectWithTrace { secondRepair->first,
                                sum(secondRepair->second.output, { primary, retry, secondRepair->second }) });
                        }
                        // The error quotes the text the second repair was given, not what that
                        // repair answered.
                        reply(std::unexpected(Failure(LLMError::notJSON(malformed))));
                    });
                });
        });
    });
    return future;
}
