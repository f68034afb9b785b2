#pragma once
#include "Input/ChordAction.h"

#include <optional>

// How a set of held keys relates to the bound chords.
struct ChordMatchResult {
    enum class Kind {
        // The held set equals the chord bound to `action`.
        exact,
        // The held set is empty, or it neither equals nor lies inside any bound chord.
        noMatch,
        // The held set is a proper subset of at least one bound chord.
        partial,
    };

    Kind kind = Kind::noMatch;
    // Set for exact only.
    std::optional<ChordAction> action;

    static ChordMatchResult exact(ChordAction action) { return { Kind::exact, action }; }
    static ChordMatchResult noMatch() { return { Kind::noMatch, std::nullopt }; }
    static ChordMatchResult partial() { return { Kind::partial, std::nullopt }; }

    friend bool operator==(const ChordMatchResult&, const ChordMatchResult&) = default;
};
