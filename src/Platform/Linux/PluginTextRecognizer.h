#pragma once
#include "Platform/TextRecognizer.h"

#include "Support/RuntimePlugin.h"

#include <memory>
#include <mutex>

// The platform's text recognizer, made by the text-recognition plugin the first time an image is
// read: Tesseract, its image library and their data are in memory only from then on. A plugin that
// is missing or fails to load makes every reading fail with the reason (the plugin's file and
// where it was looked for); the app runs on without screen text. Any thread; a reading blocks
// while the plugin loads (once) and while it recognises.
class PluginTextRecognizer : public TextRecognizer {
public:
    // `pluginFileName`: the plugin's library (the Tesseract one by default).
    explicit PluginTextRecognizer(QString pluginFileName = QStringLiteral("libvs_tesseract_text_recognizer.so"));

    std::expected<QList<RecognizedTextLine>, PlatformError> recognizeTextLines(
        const QImage& image, const QStringList& customWords) override;

private:
    // The plugin's recognizer, made on the first call.
    std::expected<std::shared_ptr<TextRecognizer>, QString> recognizer();

    RuntimePlugin plugin_;
    std::mutex mutex_;
    std::shared_ptr<TextRecognizer> recognizer_;
};
