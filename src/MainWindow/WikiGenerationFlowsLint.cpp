// The lint pass after a batch: one question in lint mode through the window's question closure,
// its stream written into the batch's run as the model call "Lint generated pages".
#include "MainWindow/WikiGenerationFlows.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "App/QuestionRoad.h"
#include "MainWindow/WikiGenerationRun.h"
#include "QA/QAEvent.h"
#include "Support/EventStream.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"

#include <algorithm>

// The same text is sent as the question, recorded as the call's user prompt and counted for the
// fallback input size in `runSecondBrainLintForBatch`.
QString WikiGenerationFlows::batchLintPrompt()
{
    return QuestionRoad::lintOnlyMarker
        + QStringLiteral(
            "Lint the generated 2vo Vorez pages after this batch. Look for duplicate entities, missing backlinks, "
            "unsupported claims, and stale or contradictory generated claims. Use generated `wikis/...` pages only.");
}

// Asks the lint question and returns a future that yields the usage on success or a `LintFailure`
// when the batch was stopped or the stream ended with an error. The stop token is looked at when
// an event arrives and when the stream ends.
QFuture<WikiGenerationFlows::LintOutcome> WikiGenerationFlows::runSecondBrainLintForBatch(
    const std::shared_ptr<WikiGenerationRun>& run, std::stop_token stop)
{
    MainThread::assertCurrent();
    auto promise = FutureCallback::startedPromise<LintOutcome>();
    const QFuture<LintOutcome> future = promise->future();
    // Without a question closure the lint counts as a success with zero usage. No call record is
    // opened, so the run's count of completed model calls stays as it was.
    if (!state_->onAskQuestion) {
        run->handle(GeneratedWikiProgress::status(QStringLiteral("Skipping lint: local Q&A is not wired up")));
        promise->addResult(QAUsage::local(QStringLiteral("Local 2vo Vorez lint"), 0, 0));
        promise->finish();
        return future;
    }
    const QString prompt = batchLintPrompt();
    run->setCurrentSourceTitle(QStringLiteral("Generated 2vo Vorez pages"));
    run->handle(GeneratedWikiProgress::status(QStringLiteral("Linting generated 2vo Vorez pages")));
    // Opens the call record before the stream is read, because the run appends tokens to its last
    // record.
    run->handle(GeneratedWikiProgress::functionStarted(lintCallName, lintCallSystem, prompt));

    // Shared by both stream handlers, which outlive this function.
    struct Reading {
        QString report;
        std::optional<QAUsage> usage;
        bool settled = false;
    };
    auto reading = std::make_shared<Reading>();
    // Every outcome goes through here. The flag is set before the promise finishes, so a handler
    // that runs afterwards returns at its first check and the future gets one result.
    auto settle = [promise, reading](const LintOutcome& outcome) {
        reading->settled = true;
        promise->addResult(outcome);
        promise->finish();
    };
    const auto stream = state_->onAskQuestion(prompt, {});
    batchLintStream_ = stream;
    // The stream keeps its handlers, so an owning pointer captured in one of them would form a
    // cycle and keep the stream alive.
    const std::weak_ptr<EventStream<QAEvent>> weakStream = stream;
    auto onEvent = [run, stop, reading, settle, weakStream](const QAEvent& event) {
        if (reading->settled) {
            return;
        }
        if (stop.stop_requested()) {
            // Settled before the cancel, so an end reported by the cancelled stream finds the
            // outcome already decided. The `true` marks a stop, as opposed to an error with a
            // message.
            settle(std::unexpected(LintFailure { true, {} }));
            if (auto stream = weakStream.lock()) {
                stream->cancel();
            }
            return;
        }
        // Feeds the run's live output and the local copy together, so the final text given to
        // `functionFinished` is what was streamed, apart from trimming.
        const auto report = [&](const QString& text) {
            run->handle(GeneratedWikiProgress::token(text));
            reading->report += text;
        };
        if (const auto* status = event.as<QAEvent::Status>()) {
            run->handle(GeneratedWikiProgress::status(QStringLiteral("Linting: ") + status->text));
        } else if (const auto* call = event.as<QAEvent::ToolCall>()) {
            run->handle(GeneratedWikiProgress::status(
                QStringLiteral("Linting: ") + call->name + QLatin1Char(' ') + call->inputSummary));
        } else if (const auto* result = event.as<QAEvent::ToolResult>()) {
            // Only failed tool results enter the report; successful ones leave no trace in it.
            if (result->isError) {
                report(QStringLiteral("\n[lint tool error] ") + result->summary + QStringLiteral("\n"));
            }
        } else if (const auto* text = event.as<QAEvent::Text>()) {
            report(text->text);
        } else if (const auto* usage = event.as<QAEvent::Usage>()) {
            reading->usage = usage->usage;
        } else if (const auto* error = event.as<QAEvent::Error>()) {
            // An error event is only written into the report. Whether the lint failed is decided
            // by the error passed to `onFinished`.
            report(QStringLiteral("\n[lint error] ") + error->message + QStringLiteral("\n"));
        }
    };
    auto onFinished = [run, stop, prompt, reading, settle](const std::optional<QString>& error) {
        if (reading->settled) {
            return;
        }
        if (stop.stop_requested()) {
            return settle(std::unexpected(LintFailure { true, {} }));
        }
        if (error) {
            return settle(std::unexpected(LintFailure { false, *error }));
        }
        // Without a usage event the sizes are estimated at four characters per token, at least 1:
        // a prompt of 400 characters counts as 100 tokens, an empty report as 1.
        const QAUsage usage = reading->usage.value_or(QAUsage::local(QStringLiteral("Local 2vo Vorez lint"),
            std::max<qint64>(1, GraphemeClusters::count(prompt) / 4),
            std::max<qint64>(1, GraphemeClusters::count(reading->report) / 4)));
        // Sent before settling, so the run's record and totals are complete when the future
        // finishes.
        run->handle(GeneratedWikiProgress::functionFinished(
            lintCallName, reading->report.trimmed(), int(usage.inputTokens), int(usage.outputTokens)));
        settle(usage);
    };
    stream->setHandlers(onEvent, onFinished);
    return future;
}
