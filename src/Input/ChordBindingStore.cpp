/*
 * Saves one key chord per action as JSON in the preferences and checks the other actions' stored
 * chords before each write.
 */
#include "Input/ChordBindingStore.h"

#include "Support/UserDefaults.h"

ChordBindingStore::ChordBindingStore(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults))
{
}

QString ChordBindingStore::defaultsKey(ChordAction action)
{
    return QStringLiteral("chordBinding.") + rawValue(action);
}

std::optional<KeyChord> ChordBindingStore::binding(ChordAction action) const
{
    const auto data = defaults_->data(defaultsKey(action));
    if (!data) {
        return std::nullopt;
    }
    auto chord = KeyChord::fromJson(*data);
    if (!chord) {
        return std::nullopt;
    }
    return *chord;
}

std::expected<void, ChordBindingStore::StoreError> ChordBindingStore::setBinding(
    const std::optional<KeyChord>& chord, ChordAction action)
{
    if (!chord) {
        defaults_->remove(defaultsKey(action));
        return {};
    }
    // Skipping the action itself lets its present chord be saved again. An action without a
    // readable chord gives nullopt, which never equals the chord held here.
    for (ChordAction other : allCases<ChordAction>()) {
        if (other != action && binding(other) == chord) {
            return std::unexpected(StoreError::duplicateBinding);
        }
    }
    defaults_->set(defaultsKey(action), chord->toJson());
    return {};
}
