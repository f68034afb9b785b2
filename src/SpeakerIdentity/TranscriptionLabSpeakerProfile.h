#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

// The name and identity of one diarized speaker of one recording (a lab entry or a meeting),
// with an optional link to a recognized voice and the speaker's words in that recording.
struct TranscriptionLabSpeakerProfile {
    QUuid entryID;
    QString speakerID;
    QString displayName;
    bool isMe = false;
    std::optional<QUuid> recognizedVoiceID;
    QString evidenceTranscript;

    friend bool operator==(const TranscriptionLabSpeakerProfile&, const TranscriptionLabSpeakerProfile&) = default;

    // Every key but "recognizedVoiceID" when there is no link; UUIDs as upper-case text.
    QJsonObject toJson() const;
    // Every key is required except "recognizedVoiceID" (absent or null: no link).
    static std::expected<TranscriptionLabSpeakerProfile, QString> fromJson(const QJsonObject& object);

    // The identity of this speaker among a voice's linked speakers: the entry id as upper-case UUID
    // text, "-", then the speaker id unchanged (unique per recording and speaker).
    QString recognizedVoiceLinkID() const;

    // Speaker order: `speakerID` ascending, ignoring case and comparing digit runs by value
    // ("Speaker 2" before "speaker 3" before "Speaker 10"); stable.
    static void sortBySpeaker(QList<TranscriptionLabSpeakerProfile>& profiles);
    // Entry order: the upper-case `entryID` text character by character, then speaker order.
    static void sortByEntry(QList<TranscriptionLabSpeakerProfile>& profiles);
};
