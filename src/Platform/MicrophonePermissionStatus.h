/*
 * Names the three answers a microphone permission query can give.
 */
#pragma once

enum class MicrophonePermissionStatus {
    granted,
    denied,
    notDetermined,
};
