/*
 * Builds a shortcut from a stream of key events by keeping the keys held now apart from all keys
 * seen, and gives the chord when none is held any more.
 */
#include "Input/ShortcutCaptureState.h"

void ShortcutCaptureState::reset()
{
    pressedKeys.clear();
    capturedKeys.clear();
}

std::optional<KeyChord> ShortcutCaptureState::handle(ChordEngine::InputEvent event)
{
    using Kind = ChordEngine::InputEvent::Kind;
    switch (event.kind) {
    case Kind::keyDown:
        pressedKeys.insert(event.key);
        capturedKeys.insert(event.key);
        return std::nullopt;
    case Kind::keyUp:
        pressedKeys.erase(event.key);
        return finishIfNeeded();
    case Kind::flagsChanged:
        // A flags change carries no direction, so whether the key was already held decides it.
        if (pressedKeys.erase(event.key) > 0) {
            return finishIfNeeded();
        }
        pressedKeys.insert(event.key);
        capturedKeys.insert(event.key);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<KeyChord> ShortcutCaptureState::finishIfNeeded()
{
    if (!pressedKeys.empty()) {
        return std::nullopt;
    }
    // The chord is made before reset(), which empties the captured keys.
    auto chord = KeyChord::make(capturedKeys);
    reset();
    return chord;
}
