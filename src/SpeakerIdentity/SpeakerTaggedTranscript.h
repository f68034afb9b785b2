#pragma once
#include "Support/RawValue.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

// A transcription split into speaker turns: who spoke, when, what was said, and how the speaker
// was arrived at. Segments keep the order their producer appended them in; nothing sorts them.
struct SpeakerTaggedTranscript {
    // How one segment's speaker was attributed, with the confidence and the amount of audio
    // behind it. Equality allows a difference below 0.0001 in confidence and evidence, so it is
    // not transitive; attributions are not hashed.
    struct Attribution {
        enum class Source {
            diarization,
            singleSpeakerFallback,
            userAssignedIdentity,
        };

        QString speakerID;
        std::optional<QUuid> recognizedVoiceID;
        std::optional<QString> displayName;
        double confidence = 1;
        double evidenceDuration = 0;
        Source source = Source::diarization;

        Attribution() = default;
        // Holds the confidence within 0…1 and the evidence at 0 or more; a confidence or
        // evidence that is not a number becomes 0.
        Attribution(QString speakerID, std::optional<QUuid> recognizedVoiceID, std::optional<QString> displayName,
            double confidence, double evidenceDuration, Source source);

        friend bool operator==(const Attribution& lhs, const Attribution& rhs);

        // "speakerID", "confidence", "evidenceDuration", "source" always; "recognizedVoiceID"
        // (upper-case UUID) and "displayName" only when present.
        QJsonObject toJson() const;
        // Reads the values as found (no clamping). "recognizedVoiceID" and "displayName" may be
        // missing or null; the UUID is read in either case; an unknown "source" fails.
        static std::expected<Attribution, QString> fromJson(const QJsonObject& object);
    };

    struct Segment {
        QString speakerID;
        double startTime = 0;
        double endTime = 0;
        QString text;
        Attribution attribution;

        Segment() = default;
        // Without an attribution the segment gets the default one: its own speaker, no voice, no
        // name, confidence 1, evidence = its length (0 or more), source diarization.
        Segment(QString speakerID, double startTime, double endTime, QString text,
            std::optional<Attribution> attribution = std::nullopt);

        friend bool operator==(const Segment&, const Segment&) = default;
    };

    QList<Segment> segments;

    friend bool operator==(const SpeakerTaggedTranscript&, const SpeakerTaggedTranscript&) = default;
};

template <> struct RawValues<SpeakerTaggedTranscript::Attribution::Source> {
    using S = SpeakerTaggedTranscript::Attribution::Source;
    static constexpr std::array table {
        std::pair { S::diarization, std::u16string_view { u"diarization" } },
        std::pair { S::singleSpeakerFallback, std::u16string_view { u"singleSpeakerFallback" } },
        std::pair { S::userAssignedIdentity, std::u16string_view { u"userAssignedIdentity" } },
    };
};
