#pragma once
#include "Audio/AudioRecorderError.h"
#include "Audio/SystemAudioRecorderError.h"

#include <QString>

#include <variant>

// What a recorder's start raises: one of the recorders' own errors, or the audio platform's
// error passed on unchanged (its message).
struct AudioStartError {
    struct Platform {
        QString message;
        friend bool operator==(const Platform&, const Platform&) = default;
    };

    std::variant<AudioRecorderError, SystemAudioRecorderError, Platform> error;
    // What lay behind it, for the log ("no sound server: Connection refused", "no input
    // source"); empty when the error says it all. Not part of equality.
    QString cause;

    AudioStartError(AudioRecorderError e)
        : error(e)
    {
    }
    AudioStartError(AudioRecorderError e, QString why)
        : error(e)
        , cause(std::move(why))
    {
    }
    AudioStartError(SystemAudioRecorderError e)
        : error(e)
    {
    }
    AudioStartError(Platform e)
        : error(std::move(e))
    {
    }

    QString localizedDescription() const
    {
        return std::visit(
            [](const auto& e) -> QString {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, Platform>) {
                    return e.message;
                } else {
                    return ::localizedDescription(e);
                }
            },
            error);
    }

    // The description followed by the cause in parentheses, when there is one.
    QString descriptionWithCause() const
    {
        return cause.isEmpty() ? localizedDescription()
                               : localizedDescription() + QStringLiteral(" (") + cause + QLatin1Char(')');
    }

    friend bool operator==(const AudioStartError& a, const AudioStartError& b) { return a.error == b.error; }
};
