#pragma once
#include "Support/RawValue.h"

#include <array>
#include <string_view>
#include <utility>

// Where cleanups run; the local models are the only backend.
enum class CleanupBackendOption {
    localModels,
};

template <> struct RawValues<CleanupBackendOption> {
    static constexpr std::array table {
        std::pair { CleanupBackendOption::localModels, std::u16string_view { u"localModels" } },
    };
};
