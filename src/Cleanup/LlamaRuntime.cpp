/*
 * Hands out llama.cpp's function table from a plugin library.
 */
#include "Cleanup/LlamaRuntime.h"

#include "Cleanup/LlamaFunctions.h"
#include "Support/RuntimePlugin.h"

QString LlamaRuntime::pluginFileName()
{
    return QStringLiteral("libvs_llama.so");
}

std::expected<const LlamaFunctions*, QString> LlamaRuntime::functions()
{
    // Being a local static, it is constructed once even when several threads arrive together.
    static RuntimePlugin plugin(pluginFileName(), QStringLiteral("The language-model plugin"));
    const auto provider = plugin.get<LlamaFunctionsProvider>();
    if (!provider) {
        return std::unexpected(provider.error());
    }
    return &(*provider)->functions();
}
