#pragma once
#include "Context/OCRRecognitionResult.h"
#include "Platform/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>

// Accurate text recognition of a window image with the user's preferred words as hints, and the
// recognised lines put into reading order. The recognizer does the work synchronously in the
// calling thread (call it off the main thread); the factory keeps no state of its own.
class OCRRequestFactory {
public:
    // Lines whose vertical centres differ by more than this lie in different rows.
    static constexpr double rowTolerance = 0.02;

    // The installed text recognizer.
    OCRRequestFactory();
    explicit OCRRequestFactory(std::shared_ptr<TextRecognizer> recognizer);

    // The text of recognizeDetailedText, nullopt when that has none.
    std::expected<std::optional<QString>, PlatformError> recognizeText(
        const QImage& image, const QStringList& customWords) const;
    // The recognised lines in reading order, one per line of text (a window's list of names keeps
    // its rows); nullopt when there is no text.
    std::expected<std::optional<QString>, PlatformError> recognizeTextByLine(
        const QImage& image, const QStringList& customWords) const;
    // The recognizer's errors are passed on unchanged.
    std::expected<std::optional<OCRRecognitionResult>, PlatformError> recognizeDetailedText(
        const QImage& image, const QStringList& customWords) const;

    // Whether `a` is read before `b`: the higher one first when their vertical centres differ by
    // more than rowTolerance (origin at the bottom), otherwise the left one first.
    static bool readsBefore(const RecognizedTextLine& a, const RecognizedTextLine& b);
    // The lines sorted by readsBefore (stable, so equal lines keep the recognizer's order).
    static QList<RecognizedTextLine> readingOrder(QList<RecognizedTextLine> lines);
    // The lines in reading order joined by single spaces and trimmed, with the mean confidence;
    // nullopt when no text is left.
    static std::optional<OCRRecognitionResult> result(const QList<RecognizedTextLine>& lines);

private:
    std::shared_ptr<TextRecognizer> recognizer_;
};
