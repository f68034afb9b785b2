#pragma once

// The streaming preset of the sliding-window Parakeet recognizer (seconds).
struct SlidingWindowStreamingConfig {
    double chunkSeconds = 11.0;
    double hypothesisChunkSeconds = 1.0;
    double leftContextSeconds = 2.0;
    double rightContextSeconds = 2.0;
    double minContextForConfirmation = 10.0;
    double confirmationThreshold = 0.8;
};
