/*
 * Applies the engine's progress events to the state of one run and derives the progress fractions
 * and the console text from it. `handle` sorts the events: a started call appends a record and
 * selects it, tokens and model status go to the last record, and a finished call closes its record
 * and adds its counts to the completed totals. The published token estimates are those totals plus
 * an estimate for the call in progress. `finish` and `fail` store the result or the error before
 * they clear `isRunning_`, because `progressFraction` reads these fields together.
 */
#include "MainWindow/WikiGenerationRun.h"

#include "Cleanup/LocalStructuredLLM.h"
#include "Support/MainThread.h"
#include "Support/Regex.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Gives for example "[sources] 2/5 complete"; both forms of the status block in `terminalText` use
// it.
QString runSourcesLine(int completed, int total)
{
    return QStringLiteral("[sources] ") + QString::number(completed) + QLatin1Char('/') + QString::number(total)
        + QStringLiteral(" complete");
}

} // namespace

// The title is the file name without its last suffix: "notes/plan.v2.md" gives "plan.v2".
WikiGenerationRun::WikiGenerationRun(
    const QString& meetingURL, const QString& archiveRoot, int modelCallTotal, QObject* parent)
    : WikiGenerationRun(
        meetingURL, archiveRoot, QFileInfo(meetingURL).completeBaseName(), modelCallTotal, false, parent)
{
}

// A batch has no single note, so the archive root also stands in as the meeting URL.
WikiGenerationRun::WikiGenerationRun(
    const QString& batchTitle, const QString& archiveRoot, int sourceCount, int modelCallTotal, QObject* parent)
    : WikiGenerationRun(archiveRoot, archiveRoot, batchTitle, modelCallTotal, true, parent)
{
    // At least 1, so that a batch announced with zero sources still has a usable divisor and a
    // sensible "0/1" line.
    totalSourceCount_ = std::max(sourceCount, 1);
}

// Both public constructors end here. The title also serves as the current source's title until a
// flow sets another.
WikiGenerationRun::WikiGenerationRun(const QString& meetingURL, const QString& archiveRoot, const QString& title,
    int modelCallTotal, bool isBatch, QObject* parent)
    : QObject(parent)
    , id_(QUuid::createUuid())
    , meetingURL_(meetingURL)
    , archiveRoot_(archiveRoot)
    , meetingTitle_(title)
    , modelCallTotal_(modelCallTotal)
    , isBatch_(isBatch)
    , currentSourceTitle_(title)
    , clock_([] { return QDateTime::currentDateTimeUtc(); })
{
}

// Whoever waits on a review future must get an answer, so the pending and the parked review are
// both resolved before the promises go away.
WikiGenerationRun::~WikiGenerationRun()
{
    // Stopped first, so the background read can end early instead of working for a run that is
    // going away.
    stopPreloadRead();
    if (reviewContinuation_) {
        // The promise is moved out of the member before it is resolved, so code reacting to the
        // answer finds no pending review here.
        answer(std::move(reviewContinuation_),
            GeneratedWikiReviewDecision::discardAll(reviewDraft_.value_or(GeneratedWikiReviewDraft {})));
    }
    releaseParkedNextReview();
}

// The clock must be callable, since `now` invokes it without a check. Times already stored in call
// records are not changed.
void WikiGenerationRun::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

// ---- Events ----------------------------------------------------------------------------------

void WikiGenerationRun::handle(const GeneratedWikiProgress& progress)
{
    MainThread::assertCurrent();
    if (const auto* status = progress.as<GeneratedWikiProgress::Status>()) {
        publish(status_, status->text, &WikiGenerationRun::statusChanged);
    } else if (const auto* modelStatus = progress.as<GeneratedWikiProgress::ModelStatus>()) {
        applyModelStatus(modelStatus->text);
    } else if (const auto* started = progress.as<GeneratedWikiProgress::FunctionStarted>()) {
        publish(status_, started->name, &WikiGenerationRun::statusChanged);
        // With 8,000 prompt characters the estimate is 2,000 tokens; if earlier calls used 3,000,
        // the run shows 5,000.
        currentInputTokenEstimate_ = promptTokenEstimate(started->system, started->user);
        publish(estimatedInputTokens_, completedInputTokens_ + currentInputTokenEstimate_,
            &WikiGenerationRun::estimatedInputTokensChanged);
        // Drops back to the completed total, since the new call has no output yet.
        publish(estimatedOutputTokens_, completedOutputTokens_, &WikiGenerationRun::estimatedOutputTokensChanged);
        const QDateTime startedAt = now();
        WikiGenerationFunctionRun call;
        call.id = QUuid::createUuid();
        call.name = started->name;
        call.system = started->system;
        call.user = started->user;
        call.modelStatus = QStringLiteral("Preparing local model");
        call.modelStatusStartedAt = startedAt;
        call.inputTokens = currentInputTokenEstimate_;
        call.startedAt = startedAt;
        functions_.append(call);
        // The running count belongs to the output of the last record, which is now a new and empty
        // one.
        lastOutputCount_.reset();
        Q_EMIT functionsChanged();
        // Selected only after the record is in the list and announced, so a listener looking up
        // the id finds it.
        publish(selectedFunctionID_, std::optional<QUuid>(call.id), &WikiGenerationRun::selectedFunctionIDChanged);
    } else if (const auto* token = progress.as<GeneratedWikiProgress::Token>()) {
        applyOutputToken(token->text);
    } else if (const auto* finished = progress.as<GeneratedWikiProgress::FunctionFinished>()) {
        applyFunctionFinished(*finished);
    } else if (const auto* saved = progress.as<GeneratedWikiProgress::Saved>()) {
        const QString relative = relativeSavedPath(saved->url);
        // A page saved twice is listed once, in the place of its first save.
        if (!savedRelativePaths_.contains(relative)) {
            savedRelativePaths_.append(relative);
            Q_EMIT savedRelativePathsChanged();
        }
        // announced at every save, also when the text repeats
        status_ = QStringLiteral("Saved ") + relative;
        Q_EMIT statusChanged();
    }
}

void WikiGenerationRun::applyModelStatus(const QString& text)
{
    publish(status_, text, &WikiGenerationRun::statusChanged);
    // A status that arrives between calls changes the run's status line but leaves the finished
    // record as it was.
    if (functions_.isEmpty() || functions_.last().isFinished) {
        return;
    }
    WikiGenerationFunctionRun& call = functions_.last();
    call.modelStatus = text;
    // Later status lines keep the first start time, so the time measured from it is not restarted
    // by each update.
    if (!call.modelStatusStartedAt) {
        call.modelStatusStartedAt = now();
    }
    if (const auto count = inputTokenCount(text)) {
        // Keeps the largest size announced: after "~12,000 input tokens", a later "~900 input
        // tokens" leaves 12,000.
        call.modelStatusInputTokens = std::max(*count, call.modelStatusInputTokens.value_or(0));
    }
    Q_EMIT functionsChanged();
}

// Appends to the last record, whichever one is selected. A token that arrives before any call has
// started is dropped.
void WikiGenerationRun::applyOutputToken(const QString& text)
{
    if (functions_.isEmpty()) {
        return;
    }
    WikiGenerationFunctionRun& call = functions_.last();
    // The first token fixes the time and replaces the preparation status; later tokens leave both
    // alone.
    if (!call.firstTokenAt) {
        call.firstTokenAt = now();
        call.modelStatus = QStringLiteral("Streaming local model output");
    }
    call.output += text;
    // the estimate of the whole output as it now stands, counted without re-reading all of it
    const qint64 characters = lastOutputCount_.update(call.output);
    Q_EMIT functionsChanged();
    publish(estimatedOutputTokens_,
        completedOutputTokens_ + LocalStructuredLLM::estimatedTokenCountOfCharacters(characters),
        &WikiGenerationRun::estimatedOutputTokensChanged);
}

// Replaces the streamed text and the estimates of a call with its final output and reported
// counts.
void WikiGenerationRun::applyFunctionFinished(const GeneratedWikiProgress::FunctionFinished& finished)
{
    publish(status_, finished.name + QStringLiteral(" complete"), &WikiGenerationRun::statusChanged);
    // Searched from the end, so when several open calls share a name the most recent one is
    // closed.
    auto open = std::find_if(functions_.rbegin(), functions_.rend(),
        [&](const WikiGenerationFunctionRun& call) { return call.name == finished.name && !call.isFinished; });
    // If no open call has that name, the last record takes the result, even if it was already
    // finished.
    if (open == functions_.rend() && !functions_.isEmpty()) {
        open = functions_.rbegin();
    }
    if (open != functions_.rend()) {
        open->output = finished.output;
        open->inputTokens = finished.inputTokens;
        open->outputTokens = finished.outputTokens;
        open->isFinished = true;
        open->finishedAt = now();
        // Copied before the signal is sent, so the code after it does not depend on the iterator
        // still being valid.
        const QUuid closedID = open->id;
        // the output was replaced: a later token starts a new count
        lastOutputCount_.reset();
        Q_EMIT functionsChanged();
        publish(selectedFunctionID_, std::optional<QUuid>(closedID), &WikiGenerationRun::selectedFunctionIDChanged);
    }
    // The totals grow even when there was no record to close.
    completedInputTokens_ += finished.inputTokens;
    completedOutputTokens_ += finished.outputTokens;
    // The reported count has just entered the total, so the estimate for the same prompt must go.
    // With 3,000 completed, an estimate of 2,000 and a reported 2,100, the display moves from
    // 5,000 to 5,100.
    currentInputTokenEstimate_ = 0;
    publish(estimatedInputTokens_, completedInputTokens_, &WikiGenerationRun::estimatedInputTokensChanged);
    publish(estimatedOutputTokens_, completedOutputTokens_, &WikiGenerationRun::estimatedOutputTokensChanged);
    publish(modelCallsCompleted_, modelCallsCompleted_ + 1, &WikiGenerationRun::modelCallsCompletedChanged);
}

QString WikiGenerationRun::relativeSavedPath(const QString& url) const
{
    // only a path inside the archive loses the archive's folder
    const QString prefix = archiveRoot_ + QLatin1Char('/');
    // The prefix ends in a slash, so for the root "/data/notes" the path "/data/notes/a.md"
    // becomes "a.md", while "/data/notes2/a.md" stays whole.
    if (!archiveRoot_.isEmpty() && url.startsWith(prefix)) {
        return url.mid(prefix.size());
    }
    return url;
}

// ---- The end ---------------------------------------------------------------------------------

void WikiGenerationRun::finish(const GeneratedWikiResult& result)
{
    MainThread::assertCurrent();
    publish(result_, std::optional<GeneratedWikiResult>(result), &WikiGenerationRun::resultChanged);
    QString text = QStringLiteral("Added to 2vo Vorez");
    if (isBatch_) {
        // a failed source counts as done for the progress, never as added
        const qsizetype failed = failedSourceSummaries_.size();
        // Five completed sources with two failures give "Added 3 sources to 2vo Vorez (2 failed)".
        // The lower bound keeps the number from going negative.
        const qsizetype added = std::max<qsizetype>(0, completedSourceCount_ - failed);
        text = added == 0 ? QStringLiteral("No sources added to 2vo Vorez")
                          : QStringLiteral("Added ") + QString::number(added)
                + (added == 1 ? QStringLiteral(" source") : QStringLiteral(" sources"))
                + QStringLiteral(" to 2vo Vorez");
        if (failed > 0) {
            text += QStringLiteral(" (") + QString::number(failed) + QStringLiteral(" failed)");
        }
    }
    publish(status_, text, &WikiGenerationRun::statusChanged);
    publish(isRunning_, false, &WikiGenerationRun::isRunningChanged);
    // The usage in the result replaces the sums built up from the single calls.
    publish(estimatedInputTokens_, qint64(result.usage.inputTokens), &WikiGenerationRun::estimatedInputTokensChanged);
    publish(
        estimatedOutputTokens_, qint64(result.usage.outputTokens), &WikiGenerationRun::estimatedOutputTokensChanged);
}

void WikiGenerationRun::fail(const QString& message)
{
    MainThread::assertCurrent();
    // Stored before `isRunning_` is cleared, since `progressFraction` takes a stopped run without
    // an error for a complete one. A pending review is left to `cancelReviewIfNeeded`.
    publish(errorMessage_, std::optional<QString>(message), &WikiGenerationRun::errorMessageChanged);
    publish(status_, QStringLiteral("Add to 2vo Vorez failed"), &WikiGenerationRun::statusChanged);
    publish(isRunning_, false, &WikiGenerationRun::isRunningChanged);
    stopPreloadRead();
}

// ---- Derived ---------------------------------------------------------------------------------

double WikiGenerationRun::progressFraction() const
{
    // A stored result outranks everything else, so progress is full even while listeners are still
    // being told that the run ended.
    if (result_) {
        return 1.0;
    }
    if (!isRunning_) {
        return errorMessage_ ? 0.0 : 1.0;
    }
    if (!isBatch_) {
        // Without a known number of calls there is nothing to divide by, so a small fixed value
        // shows that work has begun.
        if (modelCallTotal_ < 1) {
            return 0.1;
        }
        // With four calls, one completed and the current one at 0.5, this gives 1.5 / 4 = 0.375.
        // The cap leaves the last step to `finish`.
        return std::min((modelCallsCompleted_ + currentCallProgressFraction()) / modelCallTotal_, 0.98);
    }
    const double total = std::max(totalSourceCount_, 1);
    // Each source is worth an equal share: with four sources, one completed and the current one
    // half done, 0.25 + 0.5 × 0.25 = 0.375.
    const double value = completedSourceCount_ / total + currentSourceProgressFraction() * (1.0 / total);
    if (std::isnan(value) || value >= 0.98) {
        return 0.98;
    }
    return value;
}

double WikiGenerationRun::currentSourceProgressFraction() const
{
    if (!isRunning_) {
        return 1.0;
    }
    if (modelCallTotal_ < 1) {
        return currentCallProgressFraction();
    }
    // Calls are taken as evenly spread over the sources. Six calls for three sources make two per
    // source; with three calls completed, 3 % 2 = 1 belongs to the current source, and a call at
    // 0.12 gives 1.12 / 2 = 0.56.
    const int callsPerSource = std::max(1, modelCallTotal_ / std::max(totalSourceCount_, 1));
    return std::min((currentCallProgressFraction() + (modelCallsCompleted_ % callsPerSource)) / callsPerSource, 0.95);
}

// A rough measure, as the length of the output is not known ahead: 0.08 with no call, 0.12 while
// waiting for output, then growing with the streamed tokens.
double WikiGenerationRun::currentCallProgressFraction() const
{
    const auto call = selectedFunction();
    if (!call) {
        return 0.08;
    }
    if (call->isFinished) {
        return 1.0;
    }
    if (!call->output.isEmpty()) {
        // 300 estimated tokens give 0.25 + 0.18 = 0.43; the cap of 0.85 is reached at 804 tokens
        // and holds until the call finishes.
        return std::min(activeOutputTokenEstimate() / 1200.0 + 0.18, 0.85);
    }
    return 0.12;
}

// Returns a copy, so changes to it do not reach the run. A selected id that matches no record
// falls back to the last call.
std::optional<WikiGenerationFunctionRun> WikiGenerationRun::selectedFunction() const
{
    if (selectedFunctionID_) {
        for (const auto& call : functions_) {
            if (call.id == *selectedFunctionID_) {
                return call;
            }
        }
    }
    if (functions_.isEmpty()) {
        return std::nullopt;
    }
    return functions_.last();
}

// Counts the whole trimmed output at each read, because the selected call need not be the last
// one, which is the one `lastOutputCount_` follows.
qint64 WikiGenerationRun::activeOutputTokenEstimate() const
{
    const auto call = selectedFunction();
    if (!call) {
        return 0;
    }
    if (call->isFinished) {
        return call->outputTokens;
    }
    const QString trimmed = call->output.trimmed();
    if (trimmed.isEmpty()) {
        return 0;
    }
    return LocalStructuredLLM::estimatedTokenCountOfCharacters(GraphemeClusters::count(trimmed));
}

// Picks the first text that applies: the preloaded source's text while the run waits for it, a
// starting block when there is no call, the call's output, and otherwise a status block.
QString WikiGenerationRun::terminalText() const
{
    if (isWaitingForPreparedSource_ && !nextSourceTerminalText_.trimmed().isEmpty()) {
        return nextSourceTerminalText_;
    }
    const auto call = selectedFunction();
    if (!call) {
        return QStringList { QStringLiteral("[status] Preparing 2vo Vorez run"),
            runSourcesLine(completedSourceCount_, totalSourceCount_),
            QStringLiteral("[model] Waiting for the local model...") }
            .join(QLatin1Char('\n'));
    }
    const QString output = call->output.trimmed();
    if (!output.isEmpty()) {
        return output;
    }
    // The larger of the run's own estimate and the size the model announced, so a low estimate
    // does not hide a bigger prompt.
    const qint64 inputTokens = std::max(call->inputTokens, call->modelStatusInputTokens.value_or(0));
    const QString model = call->modelStatus.isEmpty()
        ? QStringLiteral("Prompt sent; waiting for the first output token...")
        : call->modelStatus;
    return QStringList { QStringLiteral("[status] ") + status_, QStringLiteral("[source] ") + currentSourceTitle_,
        runSourcesLine(completedSourceCount_, totalSourceCount_), QStringLiteral("[step] ") + call->name,
        QStringLiteral("[input] ~") + QString::number(inputTokens) + QStringLiteral(" input tokens prepared"),
        QStringLiteral("[model] ") + model }
        .join(QLatin1Char('\n'));
}

// ---- Shared rules ----------------------------------------------------------------------------

std::optional<qint64> WikiGenerationRun::inputTokenCount(const QString& modelStatus)
{
    static const QRegularExpression pattern = Regex::make(QStringLiteral("~([0-9,]+) input tokens"));
    const auto match = pattern.match(modelStatus);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString digits;
    // Only digits are kept, which drops the separators: "~12,345 input tokens" becomes 12345.
    for (const QChar c : match.captured(0)) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    // The pattern also accepts commas alone, which leave no digits, and numbers too long for 64
    // bits; both count as no size announced.
    if (digits.isEmpty() || !ok) {
        return std::nullopt;
    }
    return value;
}
