// The batch side of a wiki generation run: announcing, finishing and skipping sources, and the
// next source generated in the background while the current one is reviewed, with the size read
// of its file, its own status and terminal text and its parked review.
#include "MainWindow/WikiGenerationRun.h"

#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

namespace {

// token numbers of the next-source texts, in the user's number format
QString preloadTokens(qint64 tokens)
{
    // QLocale() is the application's default locale, so 12500 reads as "12,500" under US English
    // and "12.500" under German.
    return QLocale().toString(tokens);
}

// This limit and the two below count grapheme clusters, not UTF-16 units, so cutting the text
// never splits a combined character or an emoji.
constexpr qsizetype preloadLineLimit = 1200;
constexpr qsizetype preloadTokenLimit = 900;
constexpr qsizetype preloadFinishedOutputLength = 650;
// the size read waits behind the pool's ordinary work
constexpr int preloadReadPriority = -1;

} // namespace

// ---- Batch bookkeeping -----------------------------------------------------------------------

void WikiGenerationRun::beginSource(const QString& url, int index, int total)
{
    MainThread::assertCurrent();
    // completeBaseName drops the folder and only the last suffix: "/docs/Notes.v2.pdf" gives
    // "Notes.v2", and source 2 of 5 is then announced as "Adding 2 of 5: Notes.v2".
    const QString title = QFileInfo(url).completeBaseName();
    // The stored total is never below 1; a total of 0 is stored as 1.
    publish(totalSourceCount_, std::max(total, 1), &WikiGenerationRun::totalSourceCountChanged);
    publish(currentSourceIndex_, index, &WikiGenerationRun::currentSourceIndexChanged);
    publish(currentSourceTitle_, title, &WikiGenerationRun::currentSourceTitleChanged);
    publish(status_,
        QStringLiteral("Adding ") + QString::number(index) + QStringLiteral(" of ") + QString::number(total)
            + QStringLiteral(": ") + title,
        &WikiGenerationRun::statusChanged);
}

void WikiGenerationRun::sourceFinished()
{
    publish(completedSourceCount_, completedSourceCount_ + 1, &WikiGenerationRun::completedSourceCountChanged);
}

void WikiGenerationRun::sourceFailed(const QString& url, const QString& errorDescription)
{
    const QFileInfo file(url);
    // A skipped source advances the same counter as a finished one, so the completed count covers
    // both outcomes and failures are told apart only by the summaries.
    publish(completedSourceCount_, completedSourceCount_ + 1, &WikiGenerationRun::completedSourceCountChanged);
    // The list is changed in place, so its signal has to be emitted by hand on the next line.
    failedSourceSummaries_.append(file.fileName() + QStringLiteral(": ") + errorDescription);
    Q_EMIT failedSourceSummariesChanged();
    publish(status_, QStringLiteral("Skipped ") + file.completeBaseName() + QStringLiteral(": ") + errorDescription,
        &WikiGenerationRun::statusChanged);
}

void WikiGenerationRun::waitForPreparedSourceReview(bool waiting)
{
    publish(isWaitingForPreparedSource_, waiting, &WikiGenerationRun::isWaitingForPreparedSourceChanged);
}

void WikiGenerationRun::setStatus(const QString& status)
{
    publish(status_, status, &WikiGenerationRun::statusChanged);
}

void WikiGenerationRun::setCurrentSourceTitle(const QString& title)
{
    publish(currentSourceTitle_, title, &WikiGenerationRun::currentSourceTitleChanged);
}

// ---- Starting and clearing a preload ---------------------------------------------------------

void WikiGenerationRun::prepareNextSource(const std::optional<QString>& url)
{
    MainThread::assertCurrent();
    // The old read is stopped before the new URL is stored. Once the URL has changed, late
    // progress, reviews and failures of the old source no longer match it and are turned away.
    stopPreloadRead();
    nextSourcePreloadURL_ = url;
    // a review still parked for the replaced preload is answered, never left waiting
    releaseParkedNextReview();
    // Clearing comes after the release above because the release builds its discard answer from
    // the parked draft, which this call removes. With no URL the method ends here, which makes
    // std::nullopt the way to drop a preload altogether.
    clearNextSourceFields();
    if (!url) {
        return;
    }
    publish(nextSourceTitle_, QFileInfo(*url).completeBaseName(), &WikiGenerationRun::nextSourceTitleChanged);
    publish(nextSourceStatus_, QStringLiteral("Queued for background model run"),
        &WikiGenerationRun::nextSourceStatusChanged);
    publish(nextSourceTerminalText_, QStringLiteral("[queue] waiting for model slot"),
        &WikiGenerationRun::nextSourceTerminalTextChanged);

    // Copies of a stop_source share one stop state, so a request made later through the member
    // reaches the token handed to the posted step and to the pool job.
    std::stop_source read;
    nextSourcePreloadTask_ = read;
    MainThread::post(QPointer<WikiGenerationRun>(this), [url = *url, stop = read.get_token()](WikiGenerationRun& run) {
        // Another call may have replaced the preload before this step runs. The URL alone is not
        // enough to notice that: if the same file is prepared twice, both steps match it, and only
        // the stop token rejects the older one.
        if (stop.stop_requested() || run.nextSourcePreloadURL_ != url) {
            return;
        }
        run.publish(
            run.nextSourceStatus_, QStringLiteral("Reading source file"), &WikiGenerationRun::nextSourceStatusChanged);
        run.startPreloadRead(url, stop);
    });
}

void WikiGenerationRun::startPreloadRead(const QString& url, std::stop_token stop)
{
    // The file is read and counted on a pool thread. The job works on its own copies of the URL
    // and token and touches no field of the run; its result goes back through a post to the main
    // thread.
    BackgroundWork::pool()->start(
        [run = QPointer<WikiGenerationRun>(this), url, stop] {
            // The job may have waited in the pool long enough for its preload to be replaced, and
            // stopping here saves the whole read.
            if (stop.stop_requested()) {
                return;
            }
            // a file that cannot be read as UTF-8 text counts as empty
            QString text;
            QFile file(url);
            if (file.open(QIODevice::ReadOnly)) {
                text = GeneratedWikiPaths::decodeUtf8(file.readAll()).value_or(QString());
            }
            // The estimate starts from the number of grapheme clusters in the decoded text, not
            // from the file size in bytes.
            const qint64 estimate = promptTokenEstimate(GraphemeClusters::count(text));
            if (stop.stop_requested()) {
                return;
            }
            // The token is tested once more on the main thread. The methods that stop a read run
            // there too, so no stop can slip in between this test and the update, as it could
            // after the worker's own test.
            MainThread::post(run, [url, stop, estimate](WikiGenerationRun& owner) {
                if (!stop.stop_requested()) {
                    owner.applyPreloadEstimate(url, estimate);
                }
            });
        },
        preloadReadPriority);
}

void WikiGenerationRun::applyPreloadEstimate(const QString& url, qint64 estimate)
{
    // The estimate belongs to one URL and is dropped when the preload has moved on to another
    // source or has been cleared.
    if (nextSourcePreloadURL_ != url) {
        return;
    }
    // Progress events compare their own counts with this value and keep the larger one.
    publish(nextSourceInputTokens_, estimate, &WikiGenerationRun::nextSourceInputTokensChanged);
    publish(nextSourceStatus_,
        QStringLiteral("Source loaded: ~") + preloadTokens(estimate) + QStringLiteral(" input tokens"),
        &WikiGenerationRun::nextSourceStatusChanged);
    publish(nextSourceTerminalText_,
        QStringLiteral("[load] source file read\n[input] ~") + preloadTokens(estimate)
            + QStringLiteral(" tokens prepared\n[model] queued for extraction"),
        &WikiGenerationRun::nextSourceTerminalTextChanged);
}

void WikiGenerationRun::stopPreloadRead()
{
    // Stopping is cooperative: a read in progress is not interrupted, but its result is thrown
    // away at the next token test. Resetting the member makes a second call do nothing.
    if (nextSourcePreloadTask_) {
        nextSourcePreloadTask_->request_stop();
        nextSourcePreloadTask_.reset();
    }
}

void WikiGenerationRun::clearNextSourceFields()
{
    // Only the displayed state is cleared. The preload URL, the stop source and the parked promise
    // stay as they are, so callers must handle those themselves and must take or answer the
    // promise before its draft disappears here.
    publish(nextSourceTitle_, std::nullopt, &WikiGenerationRun::nextSourceTitleChanged);
    publish(nextSourceStatus_, std::nullopt, &WikiGenerationRun::nextSourceStatusChanged);
    publish(nextSourceInputTokens_, std::nullopt, &WikiGenerationRun::nextSourceInputTokensChanged);
    publish(nextSourceTerminalText_, QString(), &WikiGenerationRun::nextSourceTerminalTextChanged);
    publish(nextSourceReviewDraft_, std::nullopt, &WikiGenerationRun::nextSourceReviewDraftChanged);
    publish(nextSourceFailed_, false, &WikiGenerationRun::nextSourceFailedChanged);
    publish(isWaitingForPreparedSource_, false, &WikiGenerationRun::isWaitingForPreparedSourceChanged);
}

void WikiGenerationRun::releaseParkedNextReview()
{
    // Moving the promise out leaves the member null, so a parked review is answered once and a
    // repeated call does nothing. The draft must still be present, since the discard decision is
    // built from it.
    if (auto parked = std::move(nextSourceReviewContinuation_)) {
        answer(std::move(parked),
            GeneratedWikiReviewDecision::discardAll(nextSourceReviewDraft_.value_or(GeneratedWikiReviewDraft {})));
    }
}

// ---- The background generation ---------------------------------------------------------------

void WikiGenerationRun::handleNextProgress(const GeneratedWikiProgress& progress, const QString& url)
{
    MainThread::assertCurrent();
    // Events of a source that is no longer the preload are ignored, so they cannot overwrite the
    // texts of its successor.
    if (nextSourcePreloadURL_ != url) {
        return;
    }
    const QString title = QFileInfo(url).completeBaseName();
    if (const auto* status = progress.as<GeneratedWikiProgress::Status>()) {
        publish(nextSourceStatus_, status->text, &WikiGenerationRun::nextSourceStatusChanged);
        appendNextTerminal(QStringLiteral("[status] ") + status->text, preloadLineLimit);
    } else if (const auto* modelStatus = progress.as<GeneratedWikiProgress::ModelStatus>()) {
        publish(nextSourceStatus_, modelStatus->text, &WikiGenerationRun::nextSourceStatusChanged);
        if (const auto count = inputTokenCount(modelStatus->text)) {
            // The shown input size only grows while events arrive: with 3000 known, a report of
            // 2800 leaves 3000 and a report of 3400 raises it. A status text without a count
            // leaves it untouched.
            publish(nextSourceInputTokens_, std::max(*count, nextSourceInputTokens_.value_or(0)),
                &WikiGenerationRun::nextSourceInputTokensChanged);
        }
        appendNextTerminal(QStringLiteral("[model] ") + modelStatus->text, preloadLineLimit);
    } else if (const auto* started = progress.as<GeneratedWikiProgress::FunctionStarted>()) {
        const qint64 estimate = promptTokenEstimate(started->system, started->user);
        // The field keeps the largest size seen so far, while the terminal text below shows the
        // estimate of this step alone. With 3000 known and a step of 1200, the field stays at 3000
        // and the terminal says ~1200 in the locale's format.
        publish(nextSourceInputTokens_, std::max(estimate, nextSourceInputTokens_.value_or(0)),
            &WikiGenerationRun::nextSourceInputTokensChanged);
        publish(
            nextSourceStatus_, QStringLiteral("Running ") + started->name, &WikiGenerationRun::nextSourceStatusChanged);
        // A new step replaces the terminal text instead of appending, so output of the previous
        // step does not run into it.
        publish(nextSourceTerminalText_,
            QStringLiteral("[next] ") + title + QStringLiteral("\n[step] ") + started->name
                + QStringLiteral("\n[input] ~") + preloadTokens(estimate)
                + QStringLiteral(" tokens prepared\n[model] loading prompt context"),
            &WikiGenerationRun::nextSourceTerminalTextChanged);
    } else if (const auto* token = progress.as<GeneratedWikiProgress::Token>()) {
        publish(nextSourceStatus_, QStringLiteral("Streaming extraction"), &WikiGenerationRun::nextSourceStatusChanged);
        // Streamed text is held to the tighter limit, so the first token after a long run of
        // status lines can shorten the terminal from about 1200 clusters to 900.
        appendNextTerminal(token->text, preloadTokenLimit);
    } else if (const auto* finished = progress.as<GeneratedWikiProgress::FunctionFinished>()) {
        publish(nextSourceInputTokens_, std::max<qint64>(finished->inputTokens, nextSourceInputTokens_.value_or(0)),
            &WikiGenerationRun::nextSourceInputTokensChanged);
        publish(nextSourceStatus_, finished->name + QStringLiteral(" complete"),
            &WikiGenerationRun::nextSourceStatusChanged);
        // The streamed text gives way to a summary with the tail of the output: of 2000 clusters,
        // only the last 650 are shown.
        publish(nextSourceTerminalText_,
            QStringLiteral("[done] ") + finished->name + QStringLiteral("\n[usage] ")
                + preloadTokens(finished->inputTokens) + QStringLiteral(" in / ")
                + preloadTokens(finished->outputTokens) + QStringLiteral(" out\n\n")
                + GraphemeClusters::suffix(finished->output, preloadFinishedOutputLength),
            &WikiGenerationRun::nextSourceTerminalTextChanged);
    } else if (const auto* saved = progress.as<GeneratedWikiProgress::Saved>()) {
        const QString fileName = QFileInfo(saved->url).fileName();
        publish(nextSourceStatus_, QStringLiteral("Saved ") + fileName, &WikiGenerationRun::nextSourceStatusChanged);
        appendNextTerminal(QStringLiteral("[saved] ") + fileName, preloadLineLimit);
    }
}

void WikiGenerationRun::appendNextTerminal(const QString& text, qsizetype limit)
{
    QString terminal = nextSourceTerminalText_;
    if (terminal.isEmpty()) {
        terminal = text;
    } else {
        // tagged lines start on their own line; streamed tokens run on
        if (text.startsWith(QLatin1Char('['))) {
            terminal += QLatin1Char('\n');
        }
        terminal += text;
    }
    // The newest text survives the cut. At a limit of 900, a terminal of 950 clusters loses its
    // first 50 and gains the "..." line, which comes on top of the limit. The next cut removes
    // that marker with the oldest text, so markers do not pile up.
    if (GraphemeClusters::count(terminal) > limit) {
        terminal = QStringLiteral("...\n") + GraphemeClusters::suffix(terminal, limit);
    }
    publish(nextSourceTerminalText_, terminal, &WikiGenerationRun::nextSourceTerminalTextChanged);
}

QFuture<GeneratedWikiReviewDecision> WikiGenerationRun::requestNextReview(
    const GeneratedWikiReviewDraft& draft, const QString& url)
{
    MainThread::assertCurrent();
    auto continuation = std::make_unique<Promise>();
    continuation->start();
    // The future is taken before the promise is moved away. Both paths return it: already finished
    // when the URL no longer matches, otherwise pending until the review is answered.
    QFuture<GeneratedWikiReviewDecision> decision = continuation->future();
    if (nextSourcePreloadURL_ != url) {
        // the preload was replaced, promoted or cleared meanwhile
        answer(std::move(continuation), GeneratedWikiReviewDecision::discardAll(draft));
        return decision;
    }
    // An earlier parked review has to be answered before the new draft is published, because its
    // discard decision is read from the draft field.
    releaseParkedNextReview();
    publish(nextSourceReviewDraft_, std::optional<GeneratedWikiReviewDraft>(draft),
        &WikiGenerationRun::nextSourceReviewDraftChanged);
    publish(
        nextSourceStatus_, QStringLiteral("Ready for entity approval"), &WikiGenerationRun::nextSourceStatusChanged);
    appendNextTerminal(QStringLiteral("[ready] ") + QString::number(draft.entities.size())
            + QStringLiteral(" entities, ") + QString::number(draft.topics.size()) + QStringLiteral(" topics, ")
            + QString::number(draft.claims.size()) + QStringLiteral(" claims"),
        preloadLineLimit);
    // The run now owns the promise. It is answered with a discard by releaseParkedNextReview, or
    // moves on to the current review in promoteNextReviewToCurrent.
    nextSourceReviewContinuation_ = std::move(continuation);
    return decision;
}

void WikiGenerationRun::failNextSource(const QString& url, const QString& errorDescription)
{
    MainThread::assertCurrent();
    if (nextSourcePreloadURL_ != url) {
        return;
    }
    // The URL and title are kept, so the failure stays visible until the next-source fields are
    // cleared.
    publish(nextSourceFailed_, true, &WikiGenerationRun::nextSourceFailedChanged);
    publish(
        nextSourceStatus_, QStringLiteral("Failed: ") + errorDescription, &WikiGenerationRun::nextSourceStatusChanged);
    appendNextTerminal(QStringLiteral("[failed] ") + errorDescription, preloadLineLimit);
}

bool WikiGenerationRun::promoteNextReviewToCurrent(const QString& url, int index, int total)
{
    MainThread::assertCurrent();
    // Promotion needs the same URL, a draft and a waiting promise together. If one is absent, for
    // example while the source is still generating, false is returned and nothing has changed.
    if (nextSourcePreloadURL_ != url || !nextSourceReviewDraft_ || !nextSourceReviewContinuation_) {
        return false;
    }
    // The draft is copied because clearNextSourceFields empties the field it comes from.
    const GeneratedWikiReviewDraft draft = *nextSourceReviewDraft_;
    // Taking the promise out of the parking slot keeps a later release from discarding a review
    // that has become the current one.
    auto continuation = std::move(nextSourceReviewContinuation_);
    // The order decides the final status: beginSource writes "Adding ...", then installReviewDraft
    // replaces it with the reviewing text.
    beginSource(url, index, total);
    installReviewDraft(draft, std::move(*continuation));
    clearNextSourceFields();
    // From here on, next-source events for this URL no longer match and are ignored. The promise
    // itself is still unanswered and now waits for the current review to be completed or
    // cancelled.
    nextSourcePreloadURL_.reset();
    stopPreloadRead();
    return true;
}
