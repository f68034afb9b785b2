#pragma once
#include "Support/RawValue.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

// The stored account of one run of speaker filtering: the speaker spans the diarizer found, the
// speaker kept, how much of that speaker's audio was kept, and whether the filter gave up and
// why. Times and durations are seconds from the start of the recording.
struct DiarizationSummary {
    struct Span {
        QString speakerID;
        double startTime = 0;
        double endTime = 0;
        bool isKept = false;

        double duration() const { return endTime > startTime ? endTime - startTime : 0.0; }
        friend bool operator==(const Span&, const Span&) = default;
    };

    struct MergedSpan {
        double startTime = 0;
        double endTime = 0;

        double duration() const { return endTime > startTime ? endTime - startTime : 0.0; }
        friend bool operator==(const MergedSpan&, const MergedSpan&) = default;
    };

    enum class FallbackReason {
        noUsableSpeakerSpans,
        noSpeakerReachedThreshold,
        ambiguousDominantSpeaker,
        singleDetectedSpeaker,
        insufficientKeptAudio,
        filteredAudioExtractionFailed,
        emptyFilteredTranscription,
    };

    QList<Span> spans;
    QList<MergedSpan> mergedKeptSpans;
    std::optional<QString> targetSpeakerID;
    double targetSpeakerDuration = 0;
    double keptAudioDuration = 0;
    bool usedFallback = false;
    std::optional<FallbackReason> fallbackReason;

    friend bool operator==(const DiarizationSummary&, const DiarizationSummary&) = default;

    // The JSON object: "spans", "mergedKeptSpans", "targetSpeakerDuration", "keptAudioDuration"
    // and "usedFallback" always; "targetSpeakerID" and "fallbackReason" only when present.
    QJsonObject toJson() const;
    // Fails with a message when a required key is missing, a value has the wrong type, or
    // "fallbackReason" is not one of the raw values (exact case). Other keys are ignored.
    static std::expected<DiarizationSummary, QString> fromJson(const QJsonObject& object);
};

template <> struct RawValues<DiarizationSummary::FallbackReason> {
    using R = DiarizationSummary::FallbackReason;
    static constexpr std::array table {
        std::pair { R::noUsableSpeakerSpans, std::u16string_view { u"noUsableSpeakerSpans" } },
        std::pair { R::noSpeakerReachedThreshold, std::u16string_view { u"noSpeakerReachedThreshold" } },
        std::pair { R::ambiguousDominantSpeaker, std::u16string_view { u"ambiguousDominantSpeaker" } },
        std::pair { R::singleDetectedSpeaker, std::u16string_view { u"singleDetectedSpeaker" } },
        std::pair { R::insufficientKeptAudio, std::u16string_view { u"insufficientKeptAudio" } },
        std::pair { R::filteredAudioExtractionFailed, std::u16string_view { u"filteredAudioExtractionFailed" } },
        std::pair { R::emptyFilteredTranscription, std::u16string_view { u"emptyFilteredTranscription" } },
    };
};
