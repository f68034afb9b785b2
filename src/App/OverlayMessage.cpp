/*
 * Derives everything the overlay needs to know about a message from the case held in value_. The
 * methods keep no state and don't depend on each other. A new case has to be considered in each of
 * them, since whatever they don't name falls to a default: the no-sound title, no second line, the
 * small panel, no clicks and no automatic dismissal.
 */
#include "App/OverlayMessage.h"

using namespace std::chrono_literals;

QString OverlayMessage::primaryText() const
{
    // The numbers are positions in the Value variant, so reordering its cases would change the
    // titles without a compile error. Index 6, NoSoundDetected, is served by the default.
    switch (value_.index()) {
    case 0:
        return QStringLiteral("Copied to clipboard");
    case 1:
        return QStringLiteral("Learned correction");
    case 2:
        return QStringLiteral("Recording...");
    case 3:
        return QStringLiteral("Loading models...");
    case 4:
        return QStringLiteral("Cleaning up...");
    case 5:
        return QStringLiteral("Transcribing...");
    case 7:
        return QStringLiteral("Microphone disconnected");
    case 8:
        return QStringLiteral("Speech model failed to load");
    case 9:
        return QStringLiteral("Dictation is not available");
    default:
        return QStringLiteral("No sound detected");
    }
}

std::optional<QString> OverlayMessage::secondaryText() const
{
    if (is<ClipboardFallback>()) {
        return QStringLiteral("Ctrl+V to paste");
    }
    if (const auto* learned = as<LearnedCorrection>()) {
        return learned->replacement.wrong + QStringLiteral(" -> ") + learned->replacement.right;
    }
    if (is<NoSoundDetected>()) {
        return QStringLiteral("Check your mic in Settings \u2192 Recording");
    }
    if (is<AudioInputLost>()) {
        return QStringLiteral("Transcribing what was recorded");
    }
    if (const auto* failed = as<SpeechModelFailed>()) {
        return failed->reason;
    }
    if (const auto* unavailable = as<DictationUnavailable>()) {
        return unavailable->reason;
    }
    return std::nullopt;
}

QSize OverlayMessage::panelSize() const
{
    if (is<ClipboardFallback>()) {
        return { 520, 112 };
    }
    if (is<LearnedCorrection>() || is<NoSoundDetected>() || is<AudioInputLost>()) {
        return { 420, 84 };
    }
    if (is<SpeechModelFailed>() || is<DictationUnavailable>()) {
        // room for the reason on two lines
        return { 520, 84 };
    }
    // The one-line messages end here: recording, model loading, cleaning up and transcribing.
    return { 300, 60 };
}

bool OverlayMessage::isInteractive() const
{
    return is<ClipboardFallback>() || is<NoSoundDetected>();
}

std::optional<std::chrono::milliseconds> OverlayMessage::automaticDismissal() const
{
    // The durations convert from seconds to milliseconds without loss, so 8s is returned as 8000
    // ms.
    if (is<ClipboardFallback>()) {
        return 8s;
    }
    if (is<LearnedCorrection>()) {
        return 3s;
    }
    if (is<NoSoundDetected>() || is<AudioInputLost>() || is<SpeechModelFailed>() || is<DictationUnavailable>()) {
        return 5s;
    }
    // The four activity messages have no time of their own; they stay for as long as the activity
    // they describe.
    return std::nullopt;
}
