/*
 * Fills a table of sherpa-onnx function pointers on the first call; the macro list supplies each
 * name, prefixed with SherpaOnnx.
 */
#include "Plugins/SherpaOnnx/SherpaOnnxPlugin.h"

const SherpaOnnxFunctions& SherpaOnnxPlugin::functions() const
{
    static const SherpaOnnxFunctions linked = [] {
        SherpaOnnxFunctions functions;
#define VS_SHERPA_ONNX_FUNCTION_LINK(name) functions.name = &SherpaOnnx##name;
        VS_SHERPA_ONNX_FUNCTIONS(VS_SHERPA_ONNX_FUNCTION_LINK)
#undef VS_SHERPA_ONNX_FUNCTION_LINK
        return functions;
    }();
    return linked;
}
