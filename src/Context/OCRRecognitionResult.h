#pragma once
#include <QString>

// The detailed result of one recognition.
struct OCRRecognitionResult {
    // The lines in reading order, joined by single spaces and trimmed; never empty.
    QString text;
    // The mean of the kept lines' confidences, each 0..1.
    double averageConfidence = 0;

    friend bool operator==(const OCRRecognitionResult&, const OCRRecognitionResult&) = default;
};
