#pragma once
#include "Input/ChordEngine.h"
#include "Input/KeyChord.h"
#include "Platform/PhysicalKey.h"

#include <optional>

// The keys of one shortcut-recording attempt: the chord is every key that went down during the
// attempt, finished the moment the last held key comes up. Pressing Right Super, tapping A and
// releasing Right Super records Right Super + A. A key released without having been seen going
// down changes nothing.
struct ShortcutCaptureState {
    // Keys that are down now, as far as the recorder has seen.
    PhysicalKeySet pressedKeys;
    // Every key that went down since the last reset: the chord being built.
    PhysicalKeySet capturedKeys;

    void reset();
    // Takes one key event; gives the finished chord, or nothing while it is still being built.
    // A flags change of a held key counts as it going up, of any other key as it going down.
    std::optional<KeyChord> handle(ChordEngine::InputEvent event);

    friend bool operator==(const ShortcutCaptureState&, const ShortcutCaptureState&) = default;

private:
    std::optional<KeyChord> finishIfNeeded();
};
