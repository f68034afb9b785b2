#pragma once
#include <QString>

// Installs the PulseAudio implementations of the audio services (AudioPlatform): microphone,
// system audio and the list of input devices, all on `server` (empty: the default server).
struct PulseAudioPlatform {
    static void install(const QString& server = {});
};
