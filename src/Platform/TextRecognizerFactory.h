#pragma once
#include "Platform/TextRecognizer.h"

#include <QtPlugin>

#include <memory>

// What the text-recognition plugin's root object implements: the recognizer and its engine live
// in the plugin, loaded the first time an image is read (`PluginTextRecognizer`), so that an app
// that never reads a screen never has them in memory.
class TextRecognizerFactory {
public:
    virtual ~TextRecognizerFactory() = default;
    // A new recognizer with the engine's defaults.
    virtual std::shared_ptr<TextRecognizer> create() = 0;
};

#define VS_TEXT_RECOGNIZER_FACTORY_IID "org.vorntsaffel.TextRecognizerFactory/1"
Q_DECLARE_INTERFACE(TextRecognizerFactory, VS_TEXT_RECOGNIZER_FACTORY_IID)
