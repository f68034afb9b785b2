#pragma once
#include "Transcription/SherpaOnnxFunctions.h"

#include <QObject>

// The speech-analysis plugin's root object: the sherpa-onnx library's functions, linked here.
class SherpaOnnxPlugin final : public QObject, public SherpaOnnxFunctionsProvider {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VS_SHERPA_ONNX_FUNCTIONS_IID)
    Q_INTERFACES(SherpaOnnxFunctionsProvider)
public:
    const SherpaOnnxFunctions& functions() const override;
};
