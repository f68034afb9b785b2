#pragma once

// Which recorder of a meeting produced a piece of audio.
enum class AudioStreamSource {
    mic,
    system,
};
