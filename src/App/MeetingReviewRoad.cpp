// A meeting's speaker review and its summary: the review rows from the transcript and the
// meeting's speaker profiles, a rename carried into both voice stores, and the summary run with
// its Stop.
#include "App/MeetingReviewRoad.h"

#include "App/AppSettings.h"
#include "Cleanup/TextCleanupManager.h"
#include "Debug/DebugLogStore.h"
#include "Meeting/MeetingSummaryGenerator.h"
#include "Meeting/MeetingTranscript.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/LocalizedStandardOrder.h"

#include <QCollator>
#include <QPointer>
#include <QPromise>

#include <algorithm>

// Review rows and renames both find a speaker's profile by its trimmed display name. A rename goes
// to the session's profile store first, then to the linked recognized voice, and reaches the
// transcript last, so a store error returns before the transcript changes. A summary runs
// asynchronously: its stop source sits in summaryStops_ under the transcript's address until the
// run's callback takes it out, which is how a later stop request reaches the run. The two halves
// share nothing but the services.
MeetingReviewRoad::MeetingReviewRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

MeetingReviewRoad::~MeetingReviewRoad() = default;

// ---- Speaker review -----------------------------------------------------------------------------

QHash<QString, QString> MeetingReviewRoad::fallbackSpeakerDisplayNames(const SpeakerTaggedTranscript& tagged)
{
    // The number is worked out before the insert, so it is the count of speakers known so far plus
    // one: segments by B, A, B give B "Speaker 1" and A "Speaker 2".
    QHash<QString, QString> names;
    for (const auto& segment : tagged.segments) {
        if (!names.contains(segment.speakerID)) {
            names.insert(segment.speakerID, QStringLiteral("Speaker ") + QString::number(names.size() + 1));
        }
    }
    return names;
}

QString MeetingReviewRoad::truncatedSpeakerEvidence(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Counting grapheme clusters keeps a cut from splitting an emoji or an accented letter. A text
    // of 220 clusters comes back whole; one of 221 is cut to 220 and then gets the three dots, so
    // the result can reach 223.
    if (GraphemeClusters::count(trimmed) <= 220) {
        return trimmed;
    }
    return GraphemeClusters::prefix(trimmed, 220).trimmed() + QStringLiteral("...");
}

QList<MeetingSpeakerReviewItem> MeetingReviewRoad::meetingSpeakerReviewItems(const MeetingTranscript& transcript) const
{
    // a damaged profile file only takes the profile data away from the rows
    const QList<TranscriptionLabSpeakerProfile> profiles
        = services_.transcriptionLabSpeakerProfileStore->loadProfiles(transcript.sessionID())
              .value_or(QList<TranscriptionLabSpeakerProfile>());

    struct Group {
        QString displayName;
        QList<qsizetype> positions; // in the transcript
    };
    // A list with a linear search instead of a hash, so the groups stay in the order in which
    // their names first occur in the transcript.
    QList<Group> groups;
    const auto& segments = transcript.segments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const auto& speaker = segments.at(i).speaker;
        // The user's own segments and those without a usable name get no row, so the segment
        // counts cover named far-side speech only.
        if (speaker.isMe() || !speaker.name() || speaker.name()->trimmed().isEmpty()) {
            continue;
        }
        const QString name = *speaker.name();
        auto group
            = std::find_if(groups.begin(), groups.end(), [&name](const Group& g) { return g.displayName == name; });
        if (group == groups.end()) {
            groups.append(Group { name, {} });
            group = groups.end() - 1;
        }
        group->positions.append(i);
    }

    // The sort keys travel beside the item because the item itself holds the start only as
    // formatted text, which would not sort by time.
    struct Row {
        MeetingSpeakerReviewItem item;
        double firstStart;
        qsizetype firstPosition;
    };
    QList<Row> rows;
    for (Group& group : groups) {
        // Transcript order need not be time order. Positions 0, 4, 7 with starts 12, 3, 3 become
        // 4, 7, 0; the stable sort keeps 4 before 7. A group is created together with its first
        // position, so first() has an element to return.
        std::stable_sort(group.positions.begin(), group.positions.end(),
            [&segments](qsizetype a, qsizetype b) { return segments.at(a).startTime < segments.at(b).startTime; });
        const TranscriptSegment& first = segments.at(group.positions.first());
        QStringList texts;
        // The sample joins the speaker's three earliest segments, or fewer when there are not that
        // many, before it is cut to length.
        for (qsizetype k = 0; k < std::min<qsizetype>(3, group.positions.size()); ++k) {
            texts << segments.at(group.positions.at(k)).text;
        }
        MeetingSpeakerReviewItem item;
        item.id = group.displayName;
        item.displayName = group.displayName;
        item.segmentCount = group.positions.size();
        item.firstTimestamp = first.formattedTimestamp();
        item.sampleText = truncatedSpeakerEvidence(texts.join(u' ').trimmed());
        const auto profile = std::find_if(profiles.begin(), profiles.end(),
            [&group](const TranscriptionLabSpeakerProfile& p) { return p.displayName.trimmed() == group.displayName; });
        if (profile != profiles.end()) {
            item.recognizedVoiceID = profile->recognizedVoiceID;
            item.isMe = profile->isMe;
        }
        // Derived from the link alone: a speaker without a matching profile, or with a profile
        // that has no voice, does not count as backed by a voice print.
        item.isVoicePrintBacked = item.recognizedVoiceID.has_value();
        rows.append(Row { item, first.startTime, group.positions.first() });
    }

    // by first appearance on the clock (so 1:00:00 follows 59:59), then name, then transcript order
    const QCollator collator = LocalizedStandardOrder::collator();
    std::stable_sort(rows.begin(), rows.end(), [&collator](const Row& a, const Row& b) {
        if (a.firstStart != b.firstStart) {
            return a.firstStart < b.firstStart;
        }
        const int byName = collator.compare(a.item.displayName, b.item.displayName);
        if (byName != 0) {
            return byName < 0;
        }
        // Each segment belongs to one group, so two rows never share a first position. That
        // settles the order even when the collator rates two different names as equal.
        return a.firstPosition < b.firstPosition;
    });
    QList<MeetingSpeakerReviewItem> items;
    for (const Row& row : rows) {
        items.append(row.item);
    }
    return items;
}

std::expected<void, QString> MeetingReviewRoad::updateMeetingSpeakerLabel(
    MeetingTranscript& transcript, const QString& currentDisplayName, const QString& newDisplayName)
{
    const QString current = currentDisplayName.trimmed();
    const QString renamed = newDisplayName.trimmed();
    // Reported as success, so the caller cannot tell a skipped rename from a finished one.
    if (current.isEmpty() || renamed.isEmpty()) {
        return {};
    }
    const auto profiles = services_.transcriptionLabSpeakerProfileStore->loadProfiles(transcript.sessionID());
    // Stricter than the review rows, which carry on without profiles: renaming the transcript
    // alone could leave an unread profile under the old name, and the two would no longer match.
    if (!profiles) {
        return std::unexpected(profiles.error());
    }
    const auto profile = std::find_if(profiles->begin(), profiles->end(),
        [&current](const TranscriptionLabSpeakerProfile& p) { return p.displayName.trimmed() == current; });
    if (profile != profiles->end()) {
        // The copy starts from the stored profile, so the voice link, the evidence and the other
        // fields survive the upsert; only the name differs.
        TranscriptionLabSpeakerProfile changed = *profile;
        changed.displayName = renamed;
        if (auto stored = services_.transcriptionLabSpeakerProfileStore->upsert(changed); !stored) {
            return std::unexpected(stored.error());
        }
        if (auto pushed = updateGlobalVoiceProfile(changed); !pushed) {
            return std::unexpected(pushed.error());
        }
    }
    // Also reached when no profile has the current name; the rename then touches the transcript
    // alone.
    transcript.replaceSpeakerDisplayName(current, renamed);
    return {};
}

std::expected<std::optional<RecognizedVoiceProfile>, QString> MeetingReviewRoad::updateGlobalVoiceProfile(
    const TranscriptionLabSpeakerProfile& profile)
{
    if (!profile.recognizedVoiceID) {
        // An empty optional is a success with nothing to update, for a missing link as well as for
        // a voice that is no longer stored. Errors are kept for the store itself.
        return std::optional<RecognizedVoiceProfile>();
    }
    const auto voices = services_.recognizedVoiceStore->loadProfiles();
    if (!voices) {
        return std::unexpected(voices.error());
    }
    const auto voice = std::find_if(voices->begin(), voices->end(),
        [&profile](const RecognizedVoiceProfile& v) { return v.id == *profile.recognizedVoiceID; });
    if (voice == voices->end()) {
        return std::optional<RecognizedVoiceProfile>();
    }
    // Starting from the stored voice keeps what the profile does not carry. A blank name or blank
    // evidence leaves the stored value alone, whereas isMe is copied as it is, so a false in the
    // profile clears it on the voice.
    RecognizedVoiceProfile changed = *voice;
    if (const QString name = profile.displayName.trimmed(); !name.isEmpty()) {
        changed.displayName = name;
    }
    changed.isMe = profile.isMe;
    if (!profile.evidenceTranscript.trimmed().isEmpty()) {
        changed.evidenceTranscript = profile.evidenceTranscript;
    }
    changed.updatedAt = services_.clock();
    if (auto stored = services_.recognizedVoiceStore->upsert(changed); !stored) {
        return std::unexpected(stored.error());
    }
    return std::optional<RecognizedVoiceProfile>(changed);
}

// ---- Summary --------------------------------------------------------------------------------------

QFuture<void> MeetingReviewRoad::generateMeetingSummary(MeetingTranscript& transcript)
{
    if (transcript.segments().isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    // Raised before the run begins and lowered in its callback. The early return above comes
    // first, so a transcript without segments never shows the flag and logs nothing.
    transcript.setIsGeneratingSummary(true);
    auto cleaner = meetingSummaryCleaner ? meetingSummaryCleaner
                                         : std::static_pointer_cast<TextCleaningManaging>(services_.textCleanupManager);
    auto generator = std::make_shared<MeetingSummaryGenerator>(cleaner);
    auto stop = std::make_shared<std::stop_source>();
    // A second run for the same transcript replaces the entry; the first run still holds its own
    // stop source through its callback.
    summaryStops_.insert(&transcript, stop);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    FutureCallback::whenFinished(generator->generateSummary(transcript, meetingSummaryChunkPrompt(),
                                     services_.settings->meetingSummaryPrompt(), stop->get_token()),
        this,
        [this, generator, done, stop, key = &transcript, target = QPointer<MeetingTranscript>(&transcript)](
            const QFuture<std::optional<QString>>& finished) {
            // A run that ends without a result and one that answers with no summary fold into the
            // same empty value, which is logged as failed.
            const auto summary = FutureCallback::resultOf(finished).value_or(std::nullopt);
            // Removes only this run's entry. If a newer run has replaced it, removing by key alone
            // would leave that run out of reach of a stop request. The key is just compared, never
            // dereferenced, since the transcript may be gone by now.
            if (summaryStops_.value(key) == stop) {
                summaryStops_.remove(key);
            }
            if (target) {
                // a failed run keeps the summary the note already has
                if (summary) {
                    target->setSummary(summary);
                }
                target->setIsGeneratingSummary(false);
                services_.debugLogStore->record(DebugLogCategory::model,
                    QStringLiteral("Meeting summary ")
                        + (summary ? QStringLiteral("generated") : QStringLiteral("failed")) + QStringLiteral(" for ")
                        + target->meetingName());
            }
            // Outside the check for the transcript, so whoever waits on the future is released
            // even when the transcript was destroyed during the run.
            done->finish();
        });
    return result;
}

void MeetingReviewRoad::stopMeetingSummary(const MeetingTranscript& transcript)
{
    // A missing key yields a null pointer, so a call with no run going does nothing. The entry
    // stays in place until the run's callback removes it, and asking twice is harmless.
    if (const auto stop = summaryStops_.value(&transcript)) {
        stop->request_stop();
    }
}
