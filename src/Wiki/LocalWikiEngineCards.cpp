// The card step of the local wiki engine: a meeting's card from the local model, slice by slice.
#include "Wiki/LocalWikiEngine.h"

#include "Cleanup/TextCleanupManager.h"
#include "Indexing/IndexBuilder.h"
#include "Indexing/MeetingCardJSON.h"
#include "Indexing/MeetingCardStore.h"
#include "Indexing/MeetingChunker.h"
#include "Support/AsyncLoop.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Wiki/LocalWikiPrompts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringDecoder>

namespace {

// Passed to the chunker as the size aimed at for one slice. Each slice costs two model requests
// below, so a smaller value means more requests for the same note.
constexpr qsizetype sliceTarget = 6000;
// Slices past the twelfth are cut off and add nothing to the card. This bounds the work per card:
// twelve slices take 12 × 2 requests plus one merge, 25 in all.
constexpr int maxSlices = 12;

// The text of one streamed answer, read until it ends or the build stops.
struct StreamReading {
    // The reading holds the stream while the stream's handlers hold the reading, a cycle that
    // lasts until this pointer is reset when the reading finishes.
    std::shared_ptr<CleanupCompletionStream> stream;
    QString raw;
    // Set by the first ending; later pieces and further endings are then ignored, so the caller
    // hears once.
    bool done = false;
};

// Collects the pieces in order and passes them on with a flag for a stop. When the flag is set the
// text may be cut short, so callers must check it before using the text.
void readStream(std::shared_ptr<CleanupCompletionStream> stream, std::stop_token stop,
    std::function<void(QString raw, bool stopped)> done)
{
    auto reading = std::make_shared<StreamReading>();
    reading->stream = std::move(stream);
    auto finish = [reading, done](bool stopped) {
        // Cancelling the stream may also bring its end handler, so an ending can arrive twice;
        // only the first one counts.
        if (reading->done) {
            return;
        }
        reading->done = true;
        // the stream holds these handlers: let it go once they have returned
        MainThread::post([reading] { reading->stream.reset(); });
        done(reading->raw, stopped);
    };
    reading->stream->setHandlers(
        [reading, stop, finish](const QString& piece) {
            if (reading->done) {
                return;
            }
            if (stop.stop_requested()) {
                reading->stream->cancel();
                return finish(true);
            }
            reading->raw += piece;
        },
        [finish, stop] { finish(stop.stop_requested()); });
    // a stop ends the model's run at once, also while it still reads the prompt
    reading->stream->cancelOnStop(stop);
}

// The first value present under the keys, as the card readers take it.
QJsonValue firstKey(const QJsonObject& object, const char* key, const char* fallback)
{
    // Presence decides, not content: a first key holding null still wins over the fallback key.
    return object.contains(QLatin1String(key)) ? object.value(QLatin1String(key))
                                               : object.value(QLatin1String(fallback));
}

// Card files keep whole seconds; the card handed out is the one a later read gives.
QDateTime wholeSeconds(const QDateTime& date)
{
    // The fraction is dropped and the zone becomes UTC: 10:15:30.750 UTC turns into 10:15:30 UTC.
    // Without this, the card in memory would differ from the same card read back.
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}

} // namespace

// A stored card that is still current goes to the callback before this method returns, with no
// model call and no look at the stop. A missing or stale one is made anew.
void LocalWikiEngine::ensureCard(const QString& meetingPath, std::stop_token stop, std::function<void(CardResult)> done)
{
    const QString source = saveDir_ + QLatin1Char('/') + meetingPath;
    if (const auto stored = MeetingCardStore::read(saveDir_, meetingPath);
        stored && MeetingCardStore::isCurrent(*stored, source)) {
        return done(*stored);
    }
    makeCard(meetingPath, stop, std::move(done));
}

// Runs the slices strictly one after another. Each goes from numbered text to markdown notes and
// from notes to a JSON object; several objects are then merged by one more request. The first
// failure ends the run with nothing written, so there are no partial cards.
void LocalWikiEngine::makeCard(const QString& meetingPath, std::stop_token stop, std::function<void(CardResult)> done)
{
    const QString source = saveDir_ + QLatin1Char('/') + meetingPath;
    // The date belongs to the text about to be read: a note saved again while its card is made
    // leaves the card stale.
    const QFileInfo info(source);
    // The current time stands in when the file gives no valid time. For a missing file it normally
    // goes unused, because opening fails next.
    const QDateTime modified = wholeSeconds(
        info.exists() && info.lastModified().isValid() ? info.lastModified() : QDateTime::currentDateTimeUtc());
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        return done(std::unexpected(source + QStringLiteral(": ") + file.errorString()));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    // Must come after decoding, which is what sets the error state; invalid bytes would otherwise
    // reach the model as replacement characters.
    if (decoder.hasError()) {
        return done(std::unexpected(source + QStringLiteral(": the note is not UTF-8 text")));
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Without a title in the text, the file name minus its last suffix is used: "team/sync.v2.md"
    // gives "sync.v2".
    const QString title = extractTitle(lines).value_or(QFileInfo(meetingPath).completeBaseName());
    const QString date = extractDate(lines, meetingPath);
    const QList<MeetingChunk> slices = MeetingChunker::chunk(text, sliceTarget).mid(0, maxSlices);
    const int sliceCount = int(slices.size());

    // The callbacks below can outlive the engine. Once it is gone they return without calling the
    // callback.
    QPointer<LocalWikiEngine> guard(this);
    // One object per finished slice, in slice order, since a slice starts only after the one
    // before it has been appended.
    auto objects = std::make_shared<QList<QJsonObject>>();
    auto failed = std::make_shared<bool>(false);
    // A step that fails calls this instead of moving on to the next slice. The flag keeps the
    // final step from reporting a second result.
    const auto fail = [failed, done](const QString& description) {
        *failed = true;
        done(std::unexpected(description));
    };
    const auto assemble = [guard, meetingPath, title, date, lines, modified, done](const QJsonObject& merged) {
        if (!guard) {
            return;
        }
        MeetingCard card;
        card.version = 2;
        card.meetingPath = meetingPath;
        card.title = title;
        card.date = date;
        card.summary = MeetingCardJSON::string(merged.value(QStringLiteral("summary")));
        card.participants = MeetingCardJSON::participants(merged.value(QStringLiteral("participants")));
        card.mentionedPeople
            = MeetingCardJSON::mentionedPeople(firstKey(merged, "mentioned_people", "mentionedPeople"));
        card.topics = MeetingCardJSON::stringList(merged.value(QStringLiteral("topics")));
        card.decisions = MeetingCardJSON::stringList(merged.value(QStringLiteral("decisions")));
        card.openThreads = MeetingCardJSON::stringList(firstKey(merged, "open_threads", "openThreads"));
        // Quotes are checked against the lines of the whole note, not against the model's
        // intermediate notes.
        card.quotes
            = MeetingCardJSON::validatedQuotes(MeetingCardJSON::quotes(merged.value(QStringLiteral("quotes"))), lines);
        // The extraction already yields participants and mentioned people, so the later mention
        // scan passes this kind over.
        card.scannedKinds = { IndexKind::people().rawValue };
        card.sourceModifiedAt = modified;
        card.generatedByModel = rawValue(guard->modelKind_);
        // Covers the JSON extraction prompt only; a change to the markdown or merge prompt leaves
        // this value the same.
        card.promptHash = IndexBuilder::hashPrompt(LocalWikiPrompts::cardExtractionSystem());
        card.generatedAt = wholeSeconds(QDateTime::currentDateTimeUtc());
        // A card that cannot be stored counts as a failure, so a successful result has also been
        // written.
        if (const auto written = MeetingCardStore::write(card, guard->saveDir_); !written) {
            return done(std::unexpected(written.error()));
        }
        done(card);
    };

    AsyncLoop::run(
        sliceCount,
        [guard, slices, sliceCount, meetingPath, title, stop, objects, fail](int index, std::function<void()> next) {
            if (!guard) {
                return;
            }
            if (stop.stop_requested()) {
                return fail(cancellationDescription());
            }
            const QString user = LocalWikiPrompts::cardMarkdownUser(meetingPath, title, index, sliceCount,
                MeetingChunker::numberedText(slices[index]), {}, LocalWikiPrompts::cardMarkdownTemplate());
            auto call = guard->cleanupManager_->streamCompletion(
                LocalStructuredLLM::buildPromptSegments(LocalWikiPrompts::cardMarkdownSystem(), user),
                guard->modelKind_, CleanupModelProbeThinkingMode::suppressed, LocalGenerationLimits::page);
            FutureCallback::whenFinished(call, guard,
                [guard, meetingPath, title, index, sliceCount, stop, objects, fail, next](
                    QFuture<TextCleanupManager::StreamResult> finished) {
                    const auto result = FutureCallback::resultOf(finished);
                    // Two ways to fail: no result at all is reported as a cancellation, while an
                    // error from the service keeps its own text.
                    if (!result || !result->has_value()) {
                        return fail(result ? result->error().errorDescription() : cancellationDescription());
                    }
                    readStream(**result, stop,
                        [guard, meetingPath, title, index, sliceCount, stop, objects, fail, next](
                            QString raw, bool stopped) {
                            if (!guard) {
                                return;
                            }
                            if (stopped) {
                                return fail(cancellationDescription());
                            }
                            // Reasoning text is removed so that the second request sees only the
                            // notes.
                            const QString notes = LocalStructuredLLM::stripThinking(raw).trimmed();
                            auto json = guard->llm_.completeJSONObject(LocalWikiPrompts::cardExtractionSystem(),
                                LocalWikiPrompts::cardExtractionUser(meetingPath, title, index, sliceCount, notes),
                                stop);
                            FutureCallback::whenFinished(json, guard,
                                [stop, objects, fail, next](QFuture<LocalStructuredLLM::ObjectResult> finished) {
                                    const auto object = FutureCallback::resultOf(finished);
                                    // Checked before the result, so an answer that arrives along
                                    // with a stop is dropped even if it looks complete.
                                    if (stop.stop_requested()) {
                                        return fail(cancellationDescription());
                                    }
                                    if (!object || !object->has_value()) {
                                        return fail(object ? LocalStructuredLLM::errorDescription(object->error())
                                                           : cancellationDescription());
                                    }
                                    objects->append(**object);
                                    next();
                                });
                        });
                });
        },
        [guard, meetingPath, title, stop, objects, failed, fail, assemble] {
            if (!guard || *failed) {
                return;
            }
            // A note without slices still gets a card, with its title and date but no model
            // request.
            if (objects->isEmpty()) {
                return assemble(QJsonObject());
            }
            // A single object has nothing to be merged with, which saves a request.
            if (objects->size() == 1) {
                return assemble(objects->first());
            }
            // Three slices give three compact JSON texts in slice order, and seven requests in
            // total.
            QStringList partials;
            for (const QJsonObject& object : *objects) {
                partials.append(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
            }
            auto merge = guard->llm_.completeJSONObject(LocalWikiPrompts::cardMergeSystem(),
                LocalWikiPrompts::cardMergeUser(meetingPath, title, partials), stop);
            FutureCallback::whenFinished(
                merge, guard, [stop, fail, assemble](QFuture<LocalStructuredLLM::ObjectResult> finished) {
                    const auto object = FutureCallback::resultOf(finished);
                    if (stop.stop_requested()) {
                        return fail(cancellationDescription());
                    }
                    if (!object || !object->has_value()) {
                        return fail(
                            object ? LocalStructuredLLM::errorDescription(object->error()) : cancellationDescription());
                    }
                    assemble(**object);
                });
        });
}
