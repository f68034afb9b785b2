#pragma once
#include "Support/RawValue.h"

// Who made a change recorded in the archive's change log; stored as the raw value.
enum class VorntSaffelHistoryActor {
    user,
    vorntSaffel,
};

template <> struct RawValues<VorntSaffelHistoryActor> {
    static constexpr std::array table {
        std::pair { VorntSaffelHistoryActor::user, std::u16string_view { u"user" } },
        std::pair { VorntSaffelHistoryActor::vorntSaffel, std::u16string_view { u"vornt_saffel" } },
    };
};
