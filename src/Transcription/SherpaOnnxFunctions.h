#pragma once
#include <QtPlugin>

#include <c-api.h>

// The functions of the sherpa-onnx library that the app calls, as the speech-analysis plugin hands
// them over (`SherpaOnnxRuntime::functions`). The library and the ONNX runtime under it are linked
// only into that plugin, so that an app that never detects voice activity or tells speakers apart
// never has them in memory. Each member has the type of the library's function of the same name
// with the "SherpaOnnx" prefix; they are called exactly as those would be.
#define VS_SHERPA_ONNX_FUNCTIONS(X)                                                                                    \
    X(GetVersionStr)                                                                                                   \
    X(CreateVoiceActivityDetector)                                                                                     \
    X(DestroyVoiceActivityDetector)                                                                                    \
    X(VoiceActivityDetectorAcceptWaveform)                                                                             \
    X(VoiceActivityDetectorEmpty)                                                                                      \
    X(VoiceActivityDetectorFront)                                                                                      \
    X(VoiceActivityDetectorPop)                                                                                        \
    X(VoiceActivityDetectorFlush)                                                                                      \
    X(VoiceActivityDetectorReset)                                                                                      \
    X(DestroySpeechSegment)                                                                                            \
    X(CreateSpeakerEmbeddingExtractor)                                                                                 \
    X(DestroySpeakerEmbeddingExtractor)                                                                                \
    X(SpeakerEmbeddingExtractorDim)                                                                                    \
    X(SpeakerEmbeddingExtractorCreateStream)                                                                           \
    X(SpeakerEmbeddingExtractorIsReady)                                                                                \
    X(SpeakerEmbeddingExtractorComputeEmbedding)                                                                       \
    X(SpeakerEmbeddingExtractorDestroyEmbedding)                                                                       \
    X(OnlineStreamAcceptWaveform)                                                                                      \
    X(OnlineStreamInputFinished)                                                                                       \
    X(DestroyOnlineStream)                                                                                             \
    X(CreateOfflineSpeakerDiarization)                                                                                 \
    X(DestroyOfflineSpeakerDiarization)                                                                                \
    X(OfflineSpeakerDiarizationProcess)                                                                                \
    X(OfflineSpeakerDiarizationResultGetNumSegments)                                                                   \
    X(OfflineSpeakerDiarizationResultSortByStartTime)                                                                  \
    X(OfflineSpeakerDiarizationDestroySegment)                                                                         \
    X(OfflineSpeakerDiarizationDestroyResult)

struct SherpaOnnxFunctions {
#define VS_SHERPA_ONNX_FUNCTION_MEMBER(name) decltype(&SherpaOnnx##name) name = nullptr;
    VS_SHERPA_ONNX_FUNCTIONS(VS_SHERPA_ONNX_FUNCTION_MEMBER)
#undef VS_SHERPA_ONNX_FUNCTION_MEMBER
};

// What the plugin's root object implements.
class SherpaOnnxFunctionsProvider {
public:
    virtual ~SherpaOnnxFunctionsProvider() = default;
    virtual const SherpaOnnxFunctions& functions() const = 0;
};

#define VS_SHERPA_ONNX_FUNCTIONS_IID "org.vorntsaffel.SherpaOnnxFunctionsProvider/1"
Q_DECLARE_INTERFACE(SherpaOnnxFunctionsProvider, VS_SHERPA_ONNX_FUNCTIONS_IID)
