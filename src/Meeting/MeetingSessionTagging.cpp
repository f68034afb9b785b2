// The far side's speakers of a finished meeting: the system audio rebuilt from the chunk files on
// the meeting's clock, handed to the tagger, and its named segments merged into the transcript.
#include "Meeting/MeetingSession.h"

#include "Audio/WavFile.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/FutureCallback.h"
#include "Transcription/SpeechTranscriber.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// A file whose name yields no index is left out, so a record added here has a number to place it
// by on the timeline.
void MeetingSession::recordSavedChunk(const QString& fileURL, AudioStreamSource source)
{
    const auto index = chunkIndex(fileURL);
    if (!index) {
        return;
    }
    savedChunkRecords_.append(SavedChunkRecord { fileURL, source, *index });
}

// Reads the number from the second dash-separated piece: "chunk-12-system.wav" gives 12. At least
// three non-empty pieces are needed, so "chunk-12.wav" gives nothing, and so does a first piece
// other than "chunk".
std::optional<int> MeetingSession::chunkIndex(const QString& fileURL)
{
    const QString stem = QFileInfo(fileURL).completeBaseName();
    const QStringList pieces = stem.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() < 3 || pieces.first() != QLatin1String("chunk")) {
        return std::nullopt;
    }
    // toInt ignores surrounding white space, so the pattern first limits the piece to ASCII digits
    // with an optional plus sign. The ok flag is still needed: 99999999999 matches but does not
    // fit an int.
    static const QRegularExpression decimal(QStringLiteral("^\\+?[0-9]+$"));
    if (!decimal.match(pieces.at(1)).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int index = pieces.at(1).toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return index;
}

// Joins one source's chunks in order and fills gaps with silence, so that positions in the buffer
// follow the meeting's clock. A file that will not open or decode is skipped, and the padding
// before the next readable chunk takes its place. Nothing comes back when no chunk could be read.
std::optional<std::vector<float>> MeetingSession::timelineAlignedAudioBuffer(AudioStreamSource source) const
{
    QList<SavedChunkRecord> records;
    for (const auto& record : savedChunkRecords_) {
        if (record.source == source) {
            records.append(record);
        }
    }
    if (records.isEmpty()) {
        return std::nullopt;
    }
    // Samples are only appended below, so the chunks must come in index order; the path settles
    // equal indexes the same way each time.
    std::stable_sort(records.begin(), records.end(), [](const SavedChunkRecord& lhs, const SavedChunkRecord& rhs) {
        if (lhs.chunkIndex != rhs.chunkIndex) {
            return lhs.chunkIndex < rhs.chunkIndex;
        }
        return lhs.url < rhs.url;
    });
    std::vector<float> samples;
    for (const auto& record : records) {
        QFile file(record.url);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const auto decoded = WavFile::deserializeArchivedAudioBuffer(file.readAll());
        if (!decoded || decoded->empty()) {
            continue;
        }
        // With a 30-second interval at 16000 samples per second, for example, chunk 2 belongs at
        // sample 960000. If chunk 1 was unreadable and chunk 0 left 480000 samples, zeros fill the
        // buffer up to 960000 first. A buffer already past that point is not cut: the chunk
        // follows on.
        const auto expectedStart
            = std::size_t(std::floor(double(record.chunkIndex) * chunkInterval * double(sampleRate)));
        if (samples.size() < expectedStart) {
            samples.resize(expectedStart, 0.0f);
        }
        samples.insert(samples.end(), decoded->begin(), decoded->end());
    }
    if (samples.empty()) {
        return std::nullopt;
    }
    return samples;
}

std::optional<QString> MeetingSession::usableDisplayName(const std::optional<QString>& displayName)
{
    if (!displayName) {
        return std::nullopt;
    }
    const QString trimmed = displayName->trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("Recognized Voice "))) {
        return std::nullopt;
    }
    return trimmed;
}

// Speakers without a usable name are numbered in the order they first speak: unnamed B, A, B
// become Speaker 1, Speaker 2, Speaker 1. Named speakers and segments left empty by the clean-up
// use up no number.
QList<TranscriptSegment> MeetingSession::remoteTranscriptSegments(const SpeakerTaggedTranscript& tagged)
{
    QList<TranscriptSegment> segments;
    QStringList labelledSpeakers;
    for (const auto& segment : tagged.segments) {
        const QString text = SpeechTranscriber::removeArtifacts(segment.text).trimmed();
        if (text.isEmpty()) {
            continue;
        }
        std::optional<QString> name = usableDisplayName(segment.attribution.displayName);
        if (!name) {
            qsizetype position = labelledSpeakers.indexOf(segment.speakerID);
            if (position < 0) {
                labelledSpeakers.append(segment.speakerID);
                position = labelledSpeakers.size() - 1;
            }
            name = QStringLiteral("Speaker ") + QString::number(position + 1);
        }
        segments.append(TranscriptSegment::make(SpeakerLabel::remote(name), segment.startTime, segment.endTime, text));
    }
    return segments;
}

QList<TranscriptSegment> MeetingSession::transcriptSegments(
    const SpeakerTaggedTranscript& tagged, const QList<TranscriptSegment>& current)
{
    const QList<TranscriptSegment> remote = remoteTranscriptSegments(tagged);
    if (remote.isEmpty()) {
        return current;
    }
    // A live far-side segment gives way only where tagged speech covers it: speech in a chunk the
    // tagger skipped or could not read stays.
    const auto coveredByTags = [&remote](const TranscriptSegment& live) {
        // Both comparisons are strict: a tag from 10 to 12 covers a live segment from 11 to 15,
        // but not one from 12 to 15, which it only touches.
        return std::any_of(remote.begin(), remote.end(), [&live](const TranscriptSegment& tag) {
            return tag.startTime < live.endTime && tag.endTime > live.startTime;
        });
    };
    QList<TranscriptSegment> merged;
    for (const auto& segment : current) {
        // The user's own segments and far-side ones that already carry a name stay, even where
        // tags overlap them.
        const bool unnamedRemote = !segment.speaker.isMe() && !segment.speaker.name().has_value();
        if (unnamedRemote && coveredByTags(segment)) {
            continue;
        }
        merged.append(segment);
    }
    merged.append(remote);
    std::stable_sort(merged.begin(), merged.end(), [](const TranscriptSegment& lhs, const TranscriptSegment& rhs) {
        if (lhs.startTime != rhs.startTime) {
            return lhs.startTime < rhs.startTime;
        }
        return lhs.endTime < rhs.endTime;
    });
    return merged;
}

// Times within 0.0001 count as equal, so rounding alone makes finishTagging neither replace nor
// save the transcript.
bool MeetingSession::segmentsDiffer(const QList<TranscriptSegment>& lhs, const QList<TranscriptSegment>& rhs)
{
    if (lhs.size() != rhs.size()) {
        return true;
    }
    for (qsizetype i = 0; i < lhs.size(); ++i) {
        const auto& a = lhs.at(i);
        const auto& b = rhs.at(i);
        if (a.speaker != b.speaker || std::abs(a.startTime - b.startTime) > 0.0001
            || std::abs(a.endTime - b.endTime) > 0.0001 || a.text != b.text) {
            return true;
        }
    }
    return false;
}

// afterTagging runs at once when there is no tagger or no system audio, and otherwise later, from
// finishTagging. A caller cannot take the tagging as done when this returns.
void MeetingSession::applyRemoteSpeakerTaggingIfAvailable()
{
    if (!remoteSpeakerTagger_) {
        afterTagging();
        return;
    }
    auto samples = timelineAlignedAudioBuffer(AudioStreamSource::system);
    if (!samples) {
        afterTagging();
        return;
    }
    setIsTaggingRemoteSpeakers(true);
    taggingPending_ = true;
    // The callback keeps its own run's number. abandonTagging raises the counter, so an answer
    // arriving after it no longer matches and is dropped.
    const int generation = ++taggingGeneration_;
    auto answer = remoteSpeakerTagger_(transcript_->sessionID(), *samples);
    FutureCallback::whenFinished(
        answer, this, [this, generation](const QFuture<std::optional<SpeakerTaggedTranscript>>& finished) {
            if (generation != taggingGeneration_ || !taggingPending_) {
                return; // abandoned by a quitting app's stop
            }
            finishTagging(FutureCallback::resultOf(finished).value_or(std::nullopt));
        });
}

// Ends a run with or without an answer; a null one leaves the transcript as it is. New segments
// are set and saved before afterTagging, so the steps that follow see them.
void MeetingSession::finishTagging(const std::optional<SpeakerTaggedTranscript>& tagged)
{
    taggingPending_ = false;
    if (tagged) {
        const QList<TranscriptSegment> current = transcript_->segments();
        QList<TranscriptSegment> updated = transcriptSegments(*tagged, current);
        if (segmentsDiffer(updated, current)) {
            transcript_->setSegments(std::move(updated));
            autoSave();
        }
    }
    setIsTaggingRemoteSpeakers(false);
    afterTagging();
}

void MeetingSession::abandonTagging()
{
    if (!taggingPending_) {
        return;
    }
    ++taggingGeneration_;
    finishTagging(std::nullopt);
}
