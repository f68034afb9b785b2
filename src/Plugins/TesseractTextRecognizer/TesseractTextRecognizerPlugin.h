#pragma once
#include "Platform/TextRecognizerFactory.h"

#include <QObject>

// The text-recognition plugin's root object: makes Tesseract recognizers.
class TesseractTextRecognizerPlugin final : public QObject, public TextRecognizerFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VS_TEXT_RECOGNIZER_FACTORY_IID)
    Q_INTERFACES(TextRecognizerFactory)
public:
    std::shared_ptr<TextRecognizer> create() override;
};
