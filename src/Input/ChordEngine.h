#pragma once
#include "Input/ChordAction.h"
#include "Input/ChordBindings.h"
#include "Input/ChordMatchResult.h"
#include "Platform/PhysicalKey.h"

#include <optional>
#include <vector>

// Decides from the keys held at a moment and the bound chords when a recording starts, stops or
// changes kind. A plain value without locking; its owner serialises every call.
//
// Push-to-talk and the voice chat record while their chord is held and stop when any of its keys
// goes up; completing the toggle chord while push-to-talk records turns it into a toggle
// recording; a toggle recording runs until the toggle chord is pressed again exactly. A start needs
// an exact match of the held set. Every call yields at most one effect.
class ChordEngine {
public:
    struct InputEvent {
        enum class Kind {
            // A modifier changed state; the event does not say in which direction.
            flagsChanged,
            keyDown,
            keyUp,
        };
        Kind kind = Kind::keyDown;
        PhysicalKey key;

        static InputEvent flagsChanged(PhysicalKey key) { return { Kind::flagsChanged, key }; }
        static InputEvent keyDown(PhysicalKey key) { return { Kind::keyDown, key }; }
        static InputEvent keyUp(PhysicalKey key) { return { Kind::keyUp, key }; }

        friend bool operator==(const InputEvent&, const InputEvent&) = default;
    };

    enum class Effect {
        // A recording for the (new) active action starts.
        startRecording,
        // The recording of the (previous) active action stops.
        stopRecording,
        // The running recording continues under the new active action.
        restartRecording,
    };

    explicit ChordEngine(ChordBindings bindings = {});

    // Updates the held set from one event and, when it changed, evaluates the transition.
    std::vector<Effect> handle(InputEvent event);
    // Replaces the held set with `keys` and evaluates the transition; nothing happens when the set
    // is unchanged.
    std::vector<Effect> syncPressedKeys(const PhysicalKeySet& keys);
    // Back to an empty held set and no active action, without any effect.
    void reset();

    ChordMatchResult matchResult() const;

    const ChordBindings& bindings() const { return bindings_; }
    const PhysicalKeySet& pressedKeys() const { return pressedKeys_; }
    std::optional<ChordAction> activeRecordingAction() const { return activeRecordingAction_; }

private:
    bool updatePressedKeys(InputEvent event);
    std::vector<Effect> evaluateStateTransition();
    // The chord bound to `action` is held (all its keys are down, possibly with others).
    bool held(ChordAction action) const;

    ChordBindings bindings_;
    PhysicalKeySet pressedKeys_;
    std::optional<ChordAction> activeRecordingAction_;
};
