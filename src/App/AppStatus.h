#pragma once
#include "Support/RawValue.h"

#include <QHashFunctions>

#include <array>
#include <string_view>
#include <utility>

// The one status of the application. The raw value is the status's own text (three full stops,
// not an ellipsis), written wherever the status is spelled out, such as debug-log lines; the
// menu has its own labels. Parsing is exact and case-sensitive.
enum class AppStatus {
    ready,
    loading,
    recording,
    transcribing,
    cleaningUp,
    error,
};

template <> struct RawValues<AppStatus> {
    static constexpr std::array table {
        std::pair { AppStatus::ready, std::u16string_view { u"Ready" } },
        std::pair { AppStatus::loading, std::u16string_view { u"Loading model..." } },
        std::pair { AppStatus::recording, std::u16string_view { u"Recording..." } },
        std::pair { AppStatus::transcribing, std::u16string_view { u"Transcribing..." } },
        std::pair { AppStatus::cleaningUp, std::u16string_view { u"Cleaning up..." } },
        std::pair { AppStatus::error, std::u16string_view { u"Error" } },
    };
};

inline size_t qHash(AppStatus status, size_t seed = 0) noexcept
{
    return qHash(int(status), seed);
}
