#pragma once
#include "Support/RawValue.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// The local language models the app can download and run. The raw value is the stored form
// wherever a kind is persisted; parsing is exact and case-sensitive.
enum class LocalCleanupModelKind {
    qwen35_0_8b_q4_k_m,
    qwen35_2b_q4_k_m,
    qwen35_4b_q4_k_m,
    deepseek_r1_qwen_7b_q4_k_m,
    gemma4_12b_it_optiq_4bit_mlx,
};

template <> struct RawValues<LocalCleanupModelKind> {
    static constexpr std::array table {
        std::pair { LocalCleanupModelKind::qwen35_0_8b_q4_k_m, std::u16string_view { u"qwen35_0_8b_q4_k_m" } },
        std::pair { LocalCleanupModelKind::qwen35_2b_q4_k_m, std::u16string_view { u"qwen35_2b_q4_k_m" } },
        std::pair { LocalCleanupModelKind::qwen35_4b_q4_k_m, std::u16string_view { u"qwen35_4b_q4_k_m" } },
        std::pair {
            LocalCleanupModelKind::deepseek_r1_qwen_7b_q4_k_m, std::u16string_view { u"deepseek_r1_qwen_7b_q4_k_m" } },
        std::pair { LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx,
            std::u16string_view { u"gemma4_12b_it_optiq_4bit_mlx" } },
    };
};

struct LocalCleanupModelKinds {
    // The default kind when nothing valid is stored.
    static constexpr LocalCleanupModelKind defaultKind = LocalCleanupModelKind::qwen35_0_8b_q4_k_m;
    static constexpr LocalCleanupModelKind wikiDefault = LocalCleanupModelKind::qwen35_4b_q4_k_m;
    // The identity is the raw value.
    static QString id(LocalCleanupModelKind kind) { return rawValue(kind); }
};

inline size_t qHash(LocalCleanupModelKind kind, size_t seed = 0) noexcept
{
    return qHash(int(kind), seed);
}
