/*
 * Turns the lines that a recognizer finds in an image into one text in reading order.
 * recognizeText builds on recognizeDetailedText and result, which join the lines with spaces,
 * while recognizeTextByLine asks the recognizer itself and joins with line breaks. Both paths sort
 * through readingOrder and readsBefore. Their results have two levels: an error means that there
 * is no recognizer or that it failed, an empty optional means that it ran and no text was left.
 */
#include "Context/OCRRequestFactory.h"

#include "Platform/DesktopPlatform.h"

#include <algorithm>
#include <cmath>

OCRRequestFactory::OCRRequestFactory()
    : OCRRequestFactory(DesktopPlatform::services().textRecognizer)
{
}

OCRRequestFactory::OCRRequestFactory(std::shared_ptr<TextRecognizer> recognizer)
    : recognizer_(std::move(recognizer))
{
}

bool OCRRequestFactory::readsBefore(const RecognizedTextLine& a, const RecognizedTextLine& b)
{
    // Centres at 0.90 and 0.89 differ by 0.01 and share a row, so x decides; 0.90 and 0.85 differ
    // by 0.05, so the line at 0.90 comes first, wherever it lies horizontally.
    const double aY = a.boundingBox.center().y();
    const double bY = b.boundingBox.center().y();
    if (std::abs(aY - bY) > rowTolerance) {
        return aY > bY;
    }
    return a.boundingBox.center().x() < b.boundingBox.center().x();
}

QList<RecognizedTextLine> OCRRequestFactory::readingOrder(QList<RecognizedTextLine> lines)
{
    // The order is not transitive for centres that drift by small steps. An insertion sort asks
    // only the pairwise rule (std::stable_sort would need a strict weak order), and the number of
    // lines in a window is small.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Why a strict weak order is missing: with centres (x 0.1, y 0.50), (0.2, 0.515) and (0.3,
        // 0.53), the first is read before the second and the second before the third, yet the
        // third before the first, being 0.03 higher.
        qsizetype j = i;
        while (j > 0 && readsBefore(lines[j], lines[j - 1])) {
            std::swap(lines[j], lines[j - 1]);
            --j;
        }
    }
    return lines;
}

std::optional<OCRRecognitionResult> OCRRequestFactory::result(const QList<RecognizedTextLine>& lines)
{
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    const QList<RecognizedTextLine> ordered = readingOrder(lines);
    QStringList strings;
    double confidence = 0;
    for (const RecognizedTextLine& line : ordered) {
        strings.append(line.string);
        confidence += line.confidence;
    }
    const QString text = strings.join(QLatin1Char(' ')).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Non-empty text implies at least one line, so the divisor is never zero. Lines with an empty
    // string count in the mean too: confidences 0.9 and 0.7 give 0.8 whatever their strings are.
    return OCRRecognitionResult { text, confidence / double(ordered.size()) };
}

std::expected<std::optional<OCRRecognitionResult>, PlatformError> OCRRequestFactory::recognizeDetailedText(
    const QImage& image, const QStringList& customWords) const
{
    if (!recognizer_) {
        return std::unexpected(PlatformError { QStringLiteral("Text recognition is not available on this system.") });
    }
    auto lines = recognizer_->recognizeTextLines(image, customWords);
    if (!lines) {
        return std::unexpected(lines.error());
    }
    return result(*lines);
}

std::expected<std::optional<QString>, PlatformError> OCRRequestFactory::recognizeText(
    const QImage& image, const QStringList& customWords) const
{
    auto detailed = recognizeDetailedText(image, customWords);
    if (!detailed) {
        return std::unexpected(detailed.error());
    }
    if (!*detailed) {
        return std::optional<QString>();
    }
    return std::optional<QString>((*detailed)->text);
}

std::expected<std::optional<QString>, PlatformError> OCRRequestFactory::recognizeTextByLine(
    const QImage& image, const QStringList& customWords) const
{
    if (!recognizer_) {
        return std::unexpected(PlatformError { QStringLiteral("Text recognition is not available on this system.") });
    }
    const auto lines = recognizer_->recognizeTextLines(image, customWords);
    if (!lines) {
        return std::unexpected(lines.error());
    }
    QStringList strings;
    for (const RecognizedTextLine& line : readingOrder(*lines)) {
        strings.append(line.string);
    }
    const QString text = strings.join(QLatin1Char('\n')).trimmed();
    return text.isEmpty() ? std::optional<QString>() : std::optional<QString>(text);
}
