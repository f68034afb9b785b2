#pragma once
#include "Cleanup/MisheardReplacement.h"

#include <QSize>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

// What the recording overlay shows. Each message fixes its texts, the pill's size, whether it
// dismisses itself and whether it accepts clicks. Two messages are equal when they are the same
// case with equal payloads.
class OverlayMessage {
public:
    struct ClipboardFallback {
        // Display name of the application that refused the paste, when known.
        std::optional<QString> appName;
        friend bool operator==(const ClipboardFallback&, const ClipboardFallback&) = default;
    };
    struct LearnedCorrection {
        MisheardReplacement replacement;
        friend bool operator==(const LearnedCorrection&, const LearnedCorrection&) = default;
    };
    struct Recording {
        friend bool operator==(const Recording&, const Recording&) = default;
    };
    struct ModelLoading {
        friend bool operator==(const ModelLoading&, const ModelLoading&) = default;
    };
    struct CleaningUp {
        friend bool operator==(const CleaningUp&, const CleaningUp&) = default;
    };
    struct Transcribing {
        friend bool operator==(const Transcribing&, const Transcribing&) = default;
    };
    struct NoSoundDetected {
        friend bool operator==(const NoSoundDetected&, const NoSoundDetected&) = default;
    };
    struct AudioInputLost {
        friend bool operator==(const AudioInputLost&, const AudioInputLost&) = default;
    };
    struct SpeechModelFailed {
        // Why, in the load's own words.
        QString reason;
        friend bool operator==(const SpeechModelFailed&, const SpeechModelFailed&) = default;
    };

    struct DictationUnavailable {
        // Why, in the words of the error that stands.
        QString reason;
        friend bool operator==(const DictationUnavailable&, const DictationUnavailable&) = default;
    };

    // In declaration order.
    using Value = std::variant<ClipboardFallback, LearnedCorrection, Recording, ModelLoading, CleaningUp, Transcribing,
        NoSoundDetected, AudioInputLost, SpeechModelFailed, DictationUnavailable>;

    // The text was left on the clipboard instead of being pasted.
    static OverlayMessage clipboardFallback(std::optional<QString> appName)
    {
        return { ClipboardFallback { std::move(appName) } };
    }
    // Post-paste learning recorded a correction.
    static OverlayMessage learnedCorrection(MisheardReplacement replacement)
    {
        return { LearnedCorrection { std::move(replacement) } };
    }
    static OverlayMessage recording() { return { Recording {} }; }
    static OverlayMessage modelLoading() { return { ModelLoading {} }; }
    static OverlayMessage cleaningUp() { return { CleaningUp {} }; }
    static OverlayMessage transcribing() { return { Transcribing {} }; }
    static OverlayMessage noSoundDetected() { return { NoSoundDetected {} }; }
    // The microphone (or the sound server) went away during a recording; what was recorded until
    // then is transcribed.
    static OverlayMessage audioInputLost() { return { AudioInputLost {} }; }
    // A chord while the speech model's load (or download) has failed and nothing loads.
    static OverlayMessage speechModelFailed(QString reason) { return { SpeechModelFailed { std::move(reason) } }; }
    // A chord while an error other than the speech model's keeps the app from recording.
    static OverlayMessage dictationUnavailable(QString reason)
    {
        return { DictationUnavailable { std::move(reason) } };
    }

    const Value& value() const { return value_; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(value_); }
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

    QString primaryText() const;
    std::optional<QString> secondaryText() const;

    // Width x height of the overlay panel.
    QSize panelSize() const;
    // True for the clipboard notice (with or without an app name) and the no-sound notice; the
    // panel lets clicks through exactly when this is false.
    bool isInteractive() const;
    // How long the message stays before it hides itself; absent when it stays until replaced or
    // dismissed.
    std::optional<std::chrono::milliseconds> automaticDismissal() const;

    friend bool operator==(const OverlayMessage&, const OverlayMessage&) = default;

private:
    OverlayMessage(Value value)
        : value_(std::move(value))
    {
    }

    Value value_;
};
