#pragma once
#include "Platform/PlatformError.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <expected>

// One recognised line of text.
struct RecognizedTextLine {
    // Normalised image coordinates (0..1), origin at the bottom left.
    QRectF boundingBox;
    // The line's best reading.
    QString string;
    // 0..1.
    double confidence = 0;
};

// Accurate on-device text recognition with language correction.
//
// Linux: Tesseract with its English data. Callable from any thread; blocks while it recognises.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The image's text lines in the recognizer's own order. `customWords` are words the
    // recognizer should prefer (names, jargon).
    virtual std::expected<QList<RecognizedTextLine>, PlatformError> recognizeTextLines(
        const QImage& image, const QStringList& customWords)
        = 0;
};
