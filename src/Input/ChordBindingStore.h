#pragma once
#include "Input/ChordAction.h"
#include "Input/KeyChord.h"

#include <QString>

#include <expected>
#include <memory>
#include <optional>

class UserDefaults;

// The user's chord for each action, kept in the preferences across launches: under
// "chordBinding." + the action's raw value, as data holding the chord's JSON. It refuses to give
// one chord to two actions. Main thread only.
class ChordBindingStore {
public:
    enum class StoreError {
        // Another action already holds the same set of keys.
        duplicateBinding,
    };

    explicit ChordBindingStore(std::shared_ptr<UserDefaults> defaults);

    // The stored chord, or none when nothing usable is stored (missing, not data, unreadable). An
    // unreadable item is left as it is.
    std::optional<KeyChord> binding(ChordAction action) const;

    // Stores the chord for the action; no chord removes the binding (without any duplicate test).
    // Fails with duplicateBinding, writing nothing, when another action's stored chord has the
    // same keys; unreadable items of other actions do not count.
    std::expected<void, StoreError> setBinding(const std::optional<KeyChord>& chord, ChordAction action);

private:
    static QString defaultsKey(ChordAction action);

    std::shared_ptr<UserDefaults> defaults_;
};
