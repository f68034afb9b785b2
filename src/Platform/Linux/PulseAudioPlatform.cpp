/*
 * Registers factories that build a new capture or watcher whenever they are called, whereas one
 * device list object is shared; each lambda holds its own copy of the server name, so it can
 * outlive the caller's string.
 */
#include "Platform/Linux/PulseAudioPlatform.h"

#include "Platform/AudioPlatform.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Platform/Linux/PulseAudioSourceWatcher.h"
#include "Platform/Linux/PulseAudioSystemAudioCapture.h"

void PulseAudioPlatform::install(const QString& server)
{
    AudioPlatform::install([server] { return std::make_unique<PulseAudioMicrophoneCapture>(server); },
        [server] { return std::make_unique<PulseAudioSystemAudioCapture>(server); },
        std::make_shared<PulseAudioInputDevices>(server),
        [server] { return std::make_unique<PulseAudioSourceWatcher>(server); });
}
