/*
 * Turns audio left on disk by an interrupted recording into a meeting note. Each meeting being
 * recovered has one shared run, whose state passes from the pool thread that reads the audio to
 * the main thread. There each finished transcription starts the next, so one piece at a time is
 * with the model, and after the last piece the note is written. Every path settles the run's
 * promise once, with the note or an error text, and the spool folder is removed only after the
 * note has been written.
 */
#include "Meeting/InterruptedMeetingRecovery.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/GuardedFileWrite.h"
#include "Support/MainThread.h"
#include "Transcription/SpeechTranscriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using RecoveryOutcome = std::expected<InterruptedMeetingRecovery::Recovered, QString>;

// One recovery on its way: the audio, the pieces still to transcribe and the segments made.
struct RecoveryRun {
    InterruptedMeetingRecovery::Interrupted meeting;
    InterruptedMeetingRecovery::Transcribe transcribe;
    InterruptedMeetingRecovery::Ending ending;
    // Index 0 is the microphone and index 1 the system audio; the two can differ in length.
    std::vector<float> audio[2];
    std::size_t pieceSamples = std::size_t(InterruptedMeetingRecovery::pieceSeconds * MeetingAudioSpool::sampleRate);
    // Counts turns over both streams, two for each piece, so it runs up to twice pieceCount().
    std::size_t nextPiece = 0;
    QList<TranscriptSegment> segments;
    // pieces given to the speech model, and whether it answered some (an empty answer included)
    int asked = 0;
    bool answered = false;
    std::shared_ptr<QPromise<RecoveryOutcome>> promise;

    std::size_t pieceCount() const
    {
        const std::size_t longest = std::max(audio[0].size(), audio[1].size());
        // Rounded up so that a shorter last piece counts: 70 seconds of audio make 3 pieces, and
        // two empty streams make 0.
        return (longest + pieceSamples - 1) / pieceSamples;
    }
    double seconds() const
    {
        return double(std::max(audio[0].size(), audio[1].size())) / MeetingAudioSpool::sampleRate;
    }

    // Settles the future that recover() handed out. It must be called once per run, so each way
    // out of writeRecoveredNote reaches it exactly once.
    void end(RecoveryOutcome outcome)
    {
        promise->addResult(std::move(outcome));
        promise->finish();
    }
};

void writeRecoveredNote(const std::shared_ptr<RecoveryRun>& run);

// No sample above the loudness the recording counts as no audio at all.
bool isSilent(const std::vector<float>& samples)
{
    // A sample exactly at the threshold still counts as silence.
    return std::all_of(samples.begin(), samples.end(),
        [](float sample) { return std::abs(sample) <= MeetingSession::loudnessThreshold; });
}

// Piece `nextPiece / 2` of stream `nextPiece % 2` (the microphone before the system audio).
void transcribeNextRecoveredPiece(const std::shared_ptr<RecoveryRun>& run)
{
    while (run->nextPiece < run->pieceCount() * 2 && !(run->ending && run->ending())) {
        const std::size_t piece = run->nextPiece / 2;
        const int stream = int(run->nextPiece % 2);
        // Moved on before the skips below, which would otherwise meet the same piece forever.
        ++run->nextPiece;
        const std::vector<float>& all = run->audio[stream];
        const std::size_t from = piece * run->pieceSamples;
        // The piece count comes from the longer stream, so the shorter one can run out first.
        if (from >= all.size()) {
            continue;
        }
        std::vector<float> samples(
            all.begin() + qsizetype(from), all.begin() + qsizetype(std::min(all.size(), from + run->pieceSamples)));
        if (isSilent(samples)) {
            continue; // nothing to hear (a stream nothing played on): the model would only make words up
        }
        ++run->asked;
        // The callback holds the run by shared pointer, which keeps the audio and the segments
        // alive between pieces.
        FutureCallback::whenFinished(run->transcribe(std::move(samples)), QCoreApplication::instance(),
            [run, piece, stream](const QFuture<std::optional<QString>>& done) {
                // A future without a result counts as no answer: the piece adds no segment and the
                // next one is still tried.
                const auto text = FutureCallback::resultOf(done).value_or(std::nullopt);
                run->answered = run->answered || text.has_value();
                const QString cleaned = text ? SpeechTranscriber::removeArtifacts(*text) : QString();
                if (!cleaned.isEmpty()) {
                    // Piece 2, for example, is placed from 60 to 90 seconds.
                    const double start = double(piece) * InterruptedMeetingRecovery::pieceSeconds;
                    run->segments << TranscriptSegment::make(stream == 0 ? SpeakerLabel::me() : SpeakerLabel::remote(),
                        start, start + InterruptedMeetingRecovery::pieceSeconds, cleaned);
                }
                transcribeNextRecoveredPiece(run);
            });
        return;
    }
    writeRecoveredNote(run);
}

void writeRecoveredNote(const std::shared_ptr<RecoveryRun>& run)
{
    // The loop also comes here when it stops early, and the app may begin to end during the last
    // piece, so this check keeps a partial set of segments out of the note.
    if (run->ending && run->ending()) {
        return run->end(std::unexpected(QStringLiteral("the app is ending")));
    }
    // One answer is enough to go on. When all pieces were silent nothing was asked, and a note
    // without new segments is still written.
    if (run->asked > 0 && !run->answered) {
        // no speech model to hear it now: the audio waits for a launch that has one
        return run->end(std::unexpected(QStringLiteral("the speech model transcribed none of the audio")));
    }
    const MeetingAudioSpool::Record& record = run->meeting.record;
    MeetingTranscript transcript(record.meetingName.isEmpty() ? QStringLiteral("Meeting") : record.meetingName,
        record.startDate.toLocalTime(), record.sessionID);
    std::optional<QString> target;
    // Stays empty when the version cannot be read; the note then goes through
    // MeetingMarkdownWriter::write instead of the guarded replacement.
    std::optional<FileVersion> targetVersion;
    if (record.noteFile && QFileInfo::exists(*record.noteFile)) {
        target = record.noteFile;
        // taken before the parse: a change made meanwhile shows at the write
        if (auto version = FileVersion::current(*record.noteFile)) {
            targetVersion = *version;
        }
        // what the note holds that the recording does not make stays
        if (auto earlier = MeetingMarkdownWriter::parse(*record.noteFile)) {
            transcript.setMeetingName((*earlier)->meetingName());
            transcript.setAttendees((*earlier)->attendees());
            transcript.setNotes((*earlier)->notes());
            transcript.setSummary((*earlier)->summary());
            transcript.keptFrontmatter = (*earlier)->keptFrontmatter;
            transcript.keptSections = (*earlier)->keptSections;
        }
    }
    QList<TranscriptSegment> segments = run->segments;
    // Stable, so that at equal start times the microphone's segment stays ahead of the system
    // audio's.
    std::stable_sort(segments.begin(), segments.end(),
        [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
    transcript.setSegments(segments);
    transcript.setEndDate(transcript.startDate().addMSecs(qint64(run->seconds() * 1000)));
    const QString directory
        = record.saveDirectory.isEmpty() ? QFileInfo(record.noteFile.value_or(QString())).path() : record.saveDirectory;
    const auto written = [&]() -> std::expected<QString, QString> {
        if (!target || !targetVersion) {
            return MeetingMarkdownWriter::write(transcript, directory, target);
        }
        // The note is rewritten only while it holds what was read above; changed in another
        // program since, it stays as it is and the recovered note goes beside it.
        const QByteArray data = MeetingMarkdownWriter::renderMarkdown(transcript).toUtf8();
        const auto replaced = GuardedFileWrite::replace(*target, data, *targetVersion);
        if (replaced) {
            return *target;
        }
        // Only Failed ends in an error here; any other refusal is taken as a changed note and
        // leads to the copy.
        if (const auto* failed = std::get_if<GuardedFileWrite::Failed>(&replaced.error())) {
            return std::unexpected(GuardedFileWrite::notSaved(*target, failed->message));
        }
        const auto copy = GuardedFileWrite::writeConflictCopy(*target, data, QDateTime::currentDateTime());
        if (!copy) {
            return std::unexpected(GuardedFileWrite::notSaved(*target, copy.error()));
        }
        return *copy;
    }();
    if (!written) {
        // the audio stays for the next launch
        return run->end(std::unexpected(written.error()));
    }
    const InterruptedMeetingRecovery::Recovered recovered { *written, transcript.meetingName(), int(segments.size()) };
    const QString folder = run->meeting.folder;
    // The removal runs on the pool to keep disk work off the main thread, and the future finishes
    // only after it has been tried.
    BackgroundWork::pool()->start([run, recovered, folder] {
        QDir(folder).removeRecursively();
        run->end(recovered);
    });
}

} // namespace

QList<InterruptedMeetingRecovery::Interrupted> InterruptedMeetingRecovery::find(const QString& root)
{
    QList<Interrupted> found;
    const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        // A link could lead outside the root, and recovery later deletes the folder it is given.
        if (folder.isSymLink()) {
            continue;
        }
        const QString path = folder.absoluteFilePath();
        // a lock left by a process that is gone is taken over; a live recording keeps its own
        QLockFile lock(path + QLatin1Char('/') + MeetingAudioSpool::lockFileName());
        // With 0 a lock never goes stale by age, only when its process is gone, so a long
        // recording is not taken for an abandoned one.
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) {
            continue;
        }
        // The lock was taken only to learn whether another process holds it.
        lock.unlock();
        if (auto record = MeetingAudioSpool::readRecord(path)) {
            found.append({ path, *record });
        }
    }
    std::sort(found.begin(), found.end(),
        [](const Interrupted& a, const Interrupted& b) { return a.record.startDate < b.record.startDate; });
    return found;
}

QFuture<std::expected<InterruptedMeetingRecovery::Recovered, QString>> InterruptedMeetingRecovery::recover(
    const Interrupted& meeting, Transcribe transcribe, Ending ending)
{
    auto run = std::make_shared<RecoveryRun>();
    run->meeting = meeting;
    run->transcribe = std::move(transcribe);
    run->ending = std::move(ending);
    run->promise = std::make_shared<QPromise<RecoveryOutcome>>();
    run->promise->start();
    QFuture<RecoveryOutcome> future = run->promise->future();
    // The audio is filled in here before the post and read on the main thread after it, so the run
    // needs no mutex. A file that cannot be opened gives an empty stream.
    BackgroundWork::pool()->start([run] {
        run->audio[0] = MeetingAudioSpool::readAudio(
            run->meeting.folder + QLatin1Char('/') + MeetingAudioSpool::audioFileName(AudioStreamSource::mic));
        run->audio[1] = MeetingAudioSpool::readAudio(
            run->meeting.folder + QLatin1Char('/') + MeetingAudioSpool::audioFileName(AudioStreamSource::system));
        MainThread::post([run] { transcribeNextRecoveredPiece(run); });
    });
    return future;
}

QString InterruptedMeetingRecovery::recoveredMessage(const Recovered& recovered)
{
    return QStringLiteral(
        "The recording of \"%1\" was interrupted. Its saved audio has been transcribed into its note.")
        .arg(recovered.meetingName);
}
