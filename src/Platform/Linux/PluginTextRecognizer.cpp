/*
 * Forwards each reading to a recognizer that a plugin creates on first use and that is then kept
 * for later readings.
 */
#include "Platform/Linux/PluginTextRecognizer.h"

#include "Platform/TextRecognizerFactory.h"

#include <utility>

PluginTextRecognizer::PluginTextRecognizer(QString pluginFileName)
    : plugin_(std::move(pluginFileName), QStringLiteral("The text-recognition plugin"))
{
}

std::expected<std::shared_ptr<TextRecognizer>, QString> PluginTextRecognizer::recognizer()
{
    // Held while the plugin loads, so threads arriving together wait and share one recognizer.
    std::lock_guard lock(mutex_);
    if (recognizer_ == nullptr) {
        const auto factory = plugin_.get<TextRecognizerFactory>();
        // A failure leaves recognizer_ null, so the next reading tries again.
        if (!factory) {
            return std::unexpected(factory.error());
        }
        recognizer_ = (*factory)->create();
        if (recognizer_ == nullptr) {
            return std::unexpected(QStringLiteral("The text-recognition plugin made no recognizer."));
        }
    }
    return recognizer_;
}

std::expected<QList<RecognizedTextLine>, PlatformError> PluginTextRecognizer::recognizeTextLines(
    const QImage& image, const QStringList& customWords)
{
    // The lock is released once this returns; the reading itself runs outside it.
    const auto loaded = recognizer();
    if (!loaded) {
        return std::unexpected(PlatformError { loaded.error() });
    }
    // (the recognizer serialises its own engines: readings run at once as they would without the plugin)
    return (*loaded)->recognizeTextLines(image, customWords);
}
