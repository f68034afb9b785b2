#pragma once
#include "Support/RawValue.h"

#include <array>
#include <string_view>
#include <utility>

// What a debug-log line is about. The raw value is what the log file stores and what the log
// window and the copied text show.
enum class DebugLogCategory {
    hotkey,
    ocr,
    cleanup,
    model,
    performance,
};

template <> struct RawValues<DebugLogCategory> {
    static constexpr std::array table {
        std::pair { DebugLogCategory::hotkey, std::u16string_view { u"Hotkey" } },
        std::pair { DebugLogCategory::ocr, std::u16string_view { u"OCR" } },
        std::pair { DebugLogCategory::cleanup, std::u16string_view { u"Cleanup" } },
        std::pair { DebugLogCategory::model, std::u16string_view { u"Model" } },
        std::pair { DebugLogCategory::performance, std::u16string_view { u"Performance" } },
    };
};
