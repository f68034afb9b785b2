#pragma once
#include "Platform/TextRecognizer.h"

#include <mutex>

// Answers with the lines (or the error) a test sets and records the custom words it was given.
class FakeTextRecognizer : public TextRecognizer {
public:
    QList<RecognizedTextLine> lines;
    std::optional<PlatformError> error;

    QList<QStringList> customWordsSeen()
    {
        const std::lock_guard lock(mutex_);
        return customWordsSeen_;
    }

    std::expected<QList<RecognizedTextLine>, PlatformError> recognizeTextLines(
        const QImage&, const QStringList& customWords) override
    {
        {
            const std::lock_guard lock(mutex_);
            customWordsSeen_.append(customWords);
        }
        if (error) {
            return std::unexpected(*error);
        }
        return lines;
    }

    // A line whose box has its centre at (midX, midY), in normalised coordinates.
    static RecognizedTextLine line(const QString& string, double midX, double midY, double confidence = 1.0)
    {
        return RecognizedTextLine { QRectF(midX - 0.05, midY - 0.01, 0.1, 0.02), string, confidence };
    }

private:
    std::mutex mutex_;
    QList<QStringList> customWordsSeen_;
};
