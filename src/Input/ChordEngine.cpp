/*
 * Turns key events into recording effects in two steps: the set of held keys is updated, then
 * compared with the bound chords to move the active action on. Evaluation runs only after a real
 * change of the set, and the toggle chord relies on this.
 */
#include "Input/ChordEngine.h"

#include <algorithm>

ChordEngine::ChordEngine(ChordBindings bindings)
    : bindings_(std::move(bindings))
{
}

std::vector<ChordEngine::Effect> ChordEngine::handle(InputEvent event)
{
    if (!updatePressedKeys(event)) {
        return {};
    }
    return evaluateStateTransition();
}

std::vector<ChordEngine::Effect> ChordEngine::syncPressedKeys(const PhysicalKeySet& keys)
{
    // With the toggle chord still down, evaluating the same set again would see a second exact
    // match and stop the recording just started.
    if (keys == pressedKeys_) {
        return {};
    }
    pressedKeys_ = keys;
    return evaluateStateTransition();
}

void ChordEngine::reset()
{
    pressedKeys_.clear();
    activeRecordingAction_.reset();
}

ChordMatchResult ChordEngine::matchResult() const
{
    if (pressedKeys_.empty()) {
        return ChordMatchResult::noMatch();
    }
    // Exact matches are sought over all bindings first, so a chord that is also part of a longer
    // one still fires.
    for (const auto& [action, chord] : bindings_) {
        if (chord.keys() == pressedKeys_) {
            return ChordMatchResult::exact(action);
        }
    }
    for (const auto& [action, chord] : bindings_) {
        // std::includes needs both ranges sorted. One held key of a two-key chord passes the size
        // test (1 < 2) and gives partial.
        if (pressedKeys_.size() < chord.keys().size()
            && std::includes(chord.keys().begin(), chord.keys().end(), pressedKeys_.begin(), pressedKeys_.end())) {
            return ChordMatchResult::partial();
        }
    }
    return ChordMatchResult::noMatch();
}

bool ChordEngine::updatePressedKeys(InputEvent event)
{
    switch (event.kind) {
    case InputEvent::Kind::flagsChanged:
        // The event has no direction, so it flips the key: a held one is removed, another is
        // added.
        if (!pressedKeys_.erase(event.key)) {
            pressedKeys_.insert(event.key);
        }
        return true;
    case InputEvent::Kind::keyDown:
        // Auto-repeat of a held key inserts nothing and gives false, so no transition is
        // evaluated.
        return pressedKeys_.insert(event.key).second;
    case InputEvent::Kind::keyUp:
        return pressedKeys_.erase(event.key) > 0;
    }
    return false;
}

bool ChordEngine::held(ChordAction action) const
{
    const auto chord = bindings_.find(action);
    if (chord == bindings_.end()) {
        return false;
    }
    const PhysicalKeySet& keys = chord->second.keys();
    return std::includes(pressedKeys_.begin(), pressedKeys_.end(), keys.begin(), keys.end());
}

std::vector<ChordEngine::Effect> ChordEngine::evaluateStateTransition()
{
    const ChordMatchResult match = matchResult();
    if (!activeRecordingAction_) {
        if (match.kind == ChordMatchResult::Kind::exact) {
            activeRecordingAction_ = match.action;
            return { Effect::startRecording };
        }
        return {};
    }
    const bool bound = bindings_.contains(*activeRecordingAction_);
    switch (*activeRecordingAction_) {
    case ChordAction::pushToTalk:
        // This must precede the held test: if the toggle chord contains the push-to-talk keys,
        // those are still held and the test would return early.
        if (match == ChordMatchResult::exact(ChordAction::toggleToTalk)) {
            activeRecordingAction_ = ChordAction::toggleToTalk;
            return { Effect::restartRecording };
        }
        if (held(ChordAction::pushToTalk)) {
            return {};
        }
        activeRecordingAction_.reset();
        return bound ? std::vector { Effect::stopRecording } : std::vector<Effect> {};
    case ChordAction::toggleToTalk:
        // Releasing the chord's keys gives no exact match, so the recording runs on.
        if (match == ChordMatchResult::exact(ChordAction::toggleToTalk)) {
            activeRecordingAction_.reset();
            return { Effect::stopRecording };
        }
        return {};
    case ChordAction::saffelChat:
        if (held(ChordAction::saffelChat)) {
            return {};
        }
        activeRecordingAction_.reset();
        return bound ? std::vector { Effect::stopRecording } : std::vector<Effect> {};
    }
    return {};
}
