#pragma once
#include "Platform/AudioInputDevices.h"
#include "Platform/AudioSourceWatcher.h"
#include "Platform/MicrophoneCapture.h"
#include "Platform/SystemAudioCapture.h"

#include <memory>

// The audio services the application's wiring installs at start (tests install fakes). With
// nothing installed, there is no microphone, no system audio and no device.
struct AudioPlatform {
    static void install(MicrophoneCapture::Factory microphone, SystemAudioCapture::Factory systemAudio,
        std::shared_ptr<AudioInputDevices> inputDevices, AudioSourceWatcher::Factory sourceWatcher = {});

    // Makes an engine with the installed factory; an engine without any input when none is.
    static std::unique_ptr<MicrophoneCapture> makeMicrophoneCapture();
    // Absent when none is installed.
    static std::unique_ptr<SystemAudioCapture> makeSystemAudioCapture();
    static std::shared_ptr<AudioInputDevices> inputDevices();
    // Absent when none is installed.
    static std::unique_ptr<AudioSourceWatcher> makeSourceWatcher();
};
