/*
 * Gives a small enum a table of texts and checks the lookups built on it: the order of the cases,
 * the way from case to text and back, and the refusal of texts that differ only in case or are
 * empty.
 */
#include "Support/RawValue.h"

#include <gtest/gtest.h>

namespace {
enum class Stage { recording, transcribing, cleaningUp };
}

// Stands outside the unnamed namespace, since a template can be specialised only in a namespace
// that encloses it.
template <> struct RawValues<Stage> {
    static constexpr std::array table {
        std::pair { Stage::recording, std::u16string_view { u"Recording..." } },
        std::pair { Stage::transcribing, std::u16string_view { u"Transcribing..." } },
        std::pair { Stage::cleaningUp, std::u16string_view { u"Cleaning up..." } },
    };
};

TEST(RawValue, MapsCasesBothWaysInDeclarationOrder)
{
    constexpr auto cases = allCases<Stage>();
    static_assert(cases.size() == 3);
    EXPECT_EQ(cases[0], Stage::recording);
    EXPECT_EQ(cases[2], Stage::cleaningUp);
    for (Stage s : cases) {
        EXPECT_EQ(fromRawValue<Stage>(rawValue(s)), s);
    }
    EXPECT_EQ(rawValue(Stage::cleaningUp), QStringLiteral("Cleaning up..."));
    EXPECT_FALSE(fromRawValue<Stage>(u"recording...")); // exact match only
    EXPECT_FALSE(fromRawValue<Stage>(u""));
}
