#pragma once
#include "Support/RawValue.h"

#include <array>
#include <string_view>
#include <utility>

// What a generation tells the model about reasoning.
enum class CleanupModelProbeThinkingMode {
    // no reasoning markers; everything generated is the reply
    none,
    // the assistant turn opens with an empty reasoning block; reasoning written anyway is hidden
    suppressed,
    // the assistant turn opens inside the reasoning; the reasoning is hidden
    enabled,
};

template <> struct RawValues<CleanupModelProbeThinkingMode> {
    static constexpr std::array table {
        std::pair { CleanupModelProbeThinkingMode::none, std::u16string_view { u"none" } },
        std::pair { CleanupModelProbeThinkingMode::suppressed, std::u16string_view { u"suppressed" } },
        std::pair { CleanupModelProbeThinkingMode::enabled, std::u16string_view { u"enabled" } },
    };
};
