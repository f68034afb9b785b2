#pragma once
#include "Support/RawValue.h"

#include <QString>

// The cloud models the agent can ask; the raw value is the model id on the wire.
enum class ClaudeAPIModel {
    opus,
    sonnet,
    haiku,
};

template <> struct RawValues<ClaudeAPIModel> {
    static constexpr std::array table {
        std::pair { ClaudeAPIModel::opus, std::u16string_view { u"claude-opus-4-7" } },
        std::pair { ClaudeAPIModel::sonnet, std::u16string_view { u"claude-sonnet-4-6" } },
        std::pair { ClaudeAPIModel::haiku, std::u16string_view { u"claude-haiku-4-5" } },
    };
};

struct ClaudeAPIModels {
    static constexpr ClaudeAPIModel defaultModel = ClaudeAPIModel::sonnet;
    // opus, sonnet, haiku: the order pickers list them in.
    static constexpr auto allCases() { return ::allCases<ClaudeAPIModel>(); }
    // The model of a raw value; nothing for any other text (exact, case-sensitive).
    static std::optional<ClaudeAPIModel> fromRawValue(QStringView rawValue)
    {
        return ::fromRawValue<ClaudeAPIModel>(rawValue);
    }
    // The raw value.
    static QString id(ClaudeAPIModel model) { return rawValue(model); }
    // "Claude Opus 4.7 (best quality)", "Claude Sonnet 4.6 (balanced)", "Claude Haiku 4.5 (fastest)"
    static QString displayName(ClaudeAPIModel model);
    // "Opus 4.7", "Sonnet 4.6", "Haiku 4.5"
    static QString shortDisplayName(ClaudeAPIModel model);
    // US dollars per million tokens: opus 15 / 75, sonnet 3 / 15, haiku 1 / 5.
    static double inputPricePerMillion(ClaudeAPIModel model);
    static double outputPricePerMillion(ClaudeAPIModel model);
};
