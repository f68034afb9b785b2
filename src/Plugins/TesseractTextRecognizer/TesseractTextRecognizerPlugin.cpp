/*
 * Hands out Tesseract recognizers built with default settings, a new one per call.
 */
#include "Plugins/TesseractTextRecognizer/TesseractTextRecognizerPlugin.h"

#include "Plugins/TesseractTextRecognizer/TesseractTextRecognizer.h"

std::shared_ptr<TextRecognizer> TesseractTextRecognizerPlugin::create()
{
    return std::make_shared<TesseractTextRecognizer>();
}
