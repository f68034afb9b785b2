#pragma once
#include "Meeting/MeetingSpeakerReviewItem.h"
#include "SpeakerIdentity/RecognizedVoiceProfile.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AppSettings;
class DebugLogStore;
class MeetingTranscript;
class RecognizedVoiceStore;
class TextCleaningManaging;
class TextCleanupManager;
class TranscriptionLabSpeakerProfileStore;

// A meeting's speaker review and its summary, as the main window asks for them: the rows of the
// far side's named speakers, a rename carried into the voice stores and the transcript, and the
// summary written into the transcript by the local model. Owned by the application object, which
// hands in the services below; they must outlive the road. Main thread only.
class MeetingReviewRoad : public QObject {
    Q_OBJECT

public:
    // The voice stores, the local-model service, the settings (the summary prompt), the debug
    // log and the clock.
    struct Services {
        const AppSettings* settings = nullptr;
        std::shared_ptr<TranscriptionLabSpeakerProfileStore> transcriptionLabSpeakerProfileStore;
        std::shared_ptr<RecognizedVoiceStore> recognizedVoiceStore;
        std::shared_ptr<TextCleanupManager> textCleanupManager;
        std::shared_ptr<DebugLogStore> debugLogStore;
        std::function<QDateTime()> clock;
    };

    explicit MeetingReviewRoad(Services services, QObject* parent = nullptr);
    ~MeetingReviewRoad() override;

    // ---- Speaker review (MeetingReviewRoad.cpp) -------------------------------------------
    // One row per named far-side speaker, by first appearance (start time), then name in
    // localized standard order, then transcript order. Never fails: a damaged profile file only
    // removes the profile data.
    QList<MeetingSpeakerReviewItem> meetingSpeakerReviewItems(const MeetingTranscript& transcript) const;
    // Renames a speaker: the meeting's first profile of that name (stored), its recognized voice,
    // then the transcript. Blank names do nothing; a store's error goes to the caller and leaves
    // the transcript as it was.
    std::expected<void, QString> updateMeetingSpeakerLabel(
        MeetingTranscript& transcript, const QString& currentDisplayName, const QString& newDisplayName);
    // Pushes a profile's name, isMe and evidence onto its linked recognized voice; none without a
    // link or when the voice is gone.
    std::expected<std::optional<RecognizedVoiceProfile>, QString> updateGlobalVoiceProfile(
        const TranscriptionLabSpeakerProfile& profile);
    // "Speaker 1", "Speaker 2", … by first appearance in the tagged transcript.
    static QHash<QString, QString> fallbackSpeakerDisplayNames(const SpeakerTaggedTranscript& tagged);
    // At most 220 characters (trimmed), cut ones trimmed again with "..." appended.
    static QString truncatedSpeakerEvidence(const QString& text);

    // ---- Meeting summary (MeetingReviewRoad.cpp) ------------------------------------------
    // Writes a summary of a meeting with segments into its transcript (isGeneratingSummary while
    // it runs) and logs "Meeting summary generated|failed for <name>"; a failed run keeps an
    // earlier summary. The note itself is not written here.
    QFuture<void> generateMeetingSummary(MeetingTranscript& transcript);
    // Ends the summary being generated for the record at once: the model's run stops, no summary
    // is written (an earlier one stays) and the run logs as failed. Nothing while none runs.
    void stopMeetingSummary(const MeetingTranscript& transcript);
    // The fixed prompt of each part of a long meeting (the final prompt is the stored setting).
    static const QString& meetingSummaryChunkPrompt()
    {
        static const QString prompt = QStringLiteral("Summarize the following meeting excerpt. Output concise bullet "
                                                     "points organized by topic. Include key facts, "
                                                     "decisions, numbers, names, and dates. Be brief.");
        return prompt;
    }

    // Replaces the local-model service of meeting summaries (tests set it; empty otherwise).
    std::shared_ptr<TextCleaningManaging> meetingSummaryCleaner;

private:
    Services services_;
    // the Stop of each summary being generated, by its record
    QHash<const MeetingTranscript*, std::shared_ptr<std::stop_source>> summaryStops_;
};
