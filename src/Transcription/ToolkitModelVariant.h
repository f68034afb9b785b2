#pragma once

// Which speech-toolkit recognizer a toolkit model needs.
enum class ToolkitModelVariant {
    parakeetV3,
    qwen3AsrInt8,
};
