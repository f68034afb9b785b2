/*
 * Turns a meeting's transcript into one summary through language model calls. A transcript within
 * the size limit goes out in a single call; a longer one is cut at line breaks, its parts are
 * summarized one after another, and the partial summaries go into a final call. The stop token,
 * parts and chunk prompt are members set at the start of a run, so one object serves one run at a
 * time. Callbacks hold the object through shared_from_this, so it must be owned by a shared
 * pointer. An empty result means nothing to summarize, no usable answer, or a stop.
 */
#include "Meeting/MeetingSummaryGenerator.h"

#include "Audio/AudioDiagnostics.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"

#include <QCoreApplication>
#include <QPromise>

namespace {

template <class T> QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

} // namespace

MeetingSummaryGenerator::MeetingSummaryGenerator(
    std::shared_ptr<TextCleaningManaging> cleanupManager, std::function<void(const QString&)> consoleLine)
    : cleanupManager_(std::move(cleanupManager))
    , consoleLine_(std::move(consoleLine))
{
}

QString MeetingSummaryGenerator::transcriptText(const QList<TranscriptSegment>& segments)
{
    QStringList lines;
    for (const auto& segment : segments) {
        lines << QStringLiteral("[") + segment.formattedTimestamp() + QStringLiteral("] ")
                + segment.speaker.displayName() + QStringLiteral(": ") + segment.text;
    }
    return lines.join(u'\n');
}

// Fills each part with whole lines, counting graphemes and one for each joining line break. With a
// limit of 10, lines of 4, 5 and 3 give a part of 4 + 1 + 5 = 10 and then one of 3. A single line
// over the limit is not cut and makes an oversized part.
QStringList MeetingSummaryGenerator::splitIntoChunks(const QString& text)
{
    if (GraphemeClusters::count(text) <= chunkCharLimit) {
        return { text };
    }
    QStringList parts;
    QString current;
    qsizetype currentLength = 0;
    for (const QString& line : text.split(u'\n')) {
        const qsizetype lineLength = GraphemeClusters::count(line);
        if (!current.isEmpty() && currentLength + lineLength + 1 > chunkCharLimit) {
            parts << current;
            current.clear();
            currentLength = 0;
        }
        if (current.isEmpty()) {
            current = line;
            currentLength = lineLength;
        } else {
            current += u'\n' + line;
            currentLength += 1 + lineLength;
        }
    }
    if (!current.isEmpty()) {
        parts << current;
    }
    return parts;
}

QFuture<std::optional<QString>> MeetingSummaryGenerator::generateSummary(
    const MeetingTranscript& transcript, const QString& chunkPrompt, const QString& finalPrompt, std::stop_token stop)
{
    const QList<TranscriptSegment> segments = transcript.segments();
    if (segments.isEmpty()) {
        return ready(std::optional<QString>());
    }
    stop_ = std::move(stop);
    parts_ = splitIntoChunks(transcriptText(segments));
    chunkPrompt_ = chunkPrompt;
    const QString notes = transcript.notes().trimmed();
    // The notes go only into the call that writes the final summary, not into those for single
    // parts.
    const QString notesBlock = notes.isEmpty()
        ? QString()
        : QStringLiteral("User's notes during the meeting:\n\n") + notes + QStringLiteral("\n\n");

    if (parts_.size() == 1) {
        return runLLM(notesBlock + QStringLiteral("Meeting transcript:\n\n") + parts_.first(), finalPrompt);
    }

    // The promise is shared because QPromise cannot be copied, while a lambda stored in a
    // std::function must be.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> result = promise->future();
    auto kept = std::make_shared<QStringList>();
    auto self = shared_from_this();
    summarizePart(0, kept, [self, kept, notesBlock, finalPrompt, promise] {
        const auto answer = [promise](std::optional<QString> value) {
            promise->addResult(std::move(value));
            promise->finish();
        };
        if (kept->isEmpty() || self->stop_.stop_requested()) {
            return answer(std::nullopt);
        }
        QStringList numbered;
        // Numbers count the summaries kept, not the original parts: if part 2 of 3 gave nothing,
        // the third appears here as "Part 2".
        for (qsizetype i = 0; i < kept->size(); ++i) {
            numbered << QStringLiteral("Part ") + QString::number(i + 1) + QStringLiteral(":\n") + kept->at(i);
        }
        auto combined = self->runLLM(
            notesBlock + QStringLiteral("Combined meeting notes:\n\n") + numbered.join(QStringLiteral("\n\n")),
            finalPrompt);
        FutureCallback::whenFinished(
            combined, QCoreApplication::instance(), [self, answer](const QFuture<std::optional<QString>>& done) {
                answer(FutureCallback::resultOf(done).value_or(std::nullopt));
            });
    });
    return result;
}

// Starts the next part only from the callback of the one before, so calls never overlap and
// summaries stay in order. A part without an answer is skipped. done runs after the last part or
// at the first stop seen.
void MeetingSummaryGenerator::summarizePart(
    qsizetype index, std::shared_ptr<QStringList> kept, std::function<void()> done)
{
    if (index >= parts_.size() || stop_.stop_requested()) {
        done();
        return;
    }
    const QString text = QStringLiteral("Meeting transcript (part ") + QString::number(index + 1)
        + QStringLiteral(" of ") + QString::number(parts_.size()) + QStringLiteral("):\n\n") + parts_.at(index);
    auto self = shared_from_this();
    FutureCallback::whenFinished(runLLM(text, chunkPrompt_), QCoreApplication::instance(),
        [self, index, kept, done](const QFuture<std::optional<QString>>& finished) {
            if (auto partial = FutureCallback::resultOf(finished).value_or(std::nullopt)) {
                *kept << *partial;
            }
            self->summarizePart(index + 1, kept, done);
        });
}

// Sends prompt and text as one string and passes on the trimmed answer. A failure is logged and a
// blank answer is not, but both come back as an empty optional rather than a failed future.
QFuture<std::optional<QString>> MeetingSummaryGenerator::runLLM(const QString& text, const QString& prompt)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> result = promise->future();
    auto self = shared_from_this();
    auto call = cleanupManager_->clean(prompt + QStringLiteral("\n\n") + text, std::nullopt, std::nullopt,
        std::chrono::duration_cast<std::chrono::milliseconds>(callTimeLimit), stop_);
    FutureCallback::whenFinished(
        call, QCoreApplication::instance(), [self, promise](const QFuture<TextCleaningManaging::CleanResult>& done) {
            std::optional<QString> value;
            const auto cleaned = FutureCallback::resultOf(done);
            if (self->stop_.stop_requested()) {
                // stopped: whatever came is dropped, and that is no failure
            } else if (cleaned && cleaned->has_value()) {
                const QString trimmed = (*cleaned)->trimmed();
                if (!trimmed.isEmpty()) {
                    value = trimmed;
                }
            } else {
                const QString description
                    = cleaned ? cleaned->error().errorDescription() : QStringLiteral("the call did not finish");
                const QString line = QStringLiteral("LLM failed — ") + description;
                if (self->consoleLine_) {
                    self->consoleLine_(line);
                } else {
                    AudioDiagnostics::write("MeetingSummaryGenerator", line);
                }
            }
            // A value is added on every path, even an empty one, so the returned future finishes
            // with a result.
            promise->addResult(std::move(value));
            promise->finish();
        });
    return result;
}
