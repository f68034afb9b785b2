/*
 * Builds the table of llama.cpp function pointers once, on the first call, and returns that same
 * table afterwards.
 */
#include "Plugins/Llama/LlamaPlugin.h"

const LlamaFunctions& LlamaPlugin::functions() const
{
    static const LlamaFunctions linked = [] {
        LlamaFunctions functions;
#define VS_LLAMA_FUNCTION_LINK(name) functions.name = &llama_##name;
        VS_LLAMA_FUNCTIONS(VS_LLAMA_FUNCTION_LINK)
#undef VS_LLAMA_FUNCTION_LINK
        return functions;
    }();
    return linked;
}
