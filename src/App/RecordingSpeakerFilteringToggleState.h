#pragma once
#include <QString>

// Whether the "Ignore other speakers" switch can be used with a speech model: only a model this
// system offers whose recordings can drop other speakers enables it. The switch keeps its stored
// value either way.
struct RecordingSpeakerFilteringToggleState {
    explicit RecordingSpeakerFilteringToggleState(const QString& speechModel);

    bool isEnabled = false;
};
