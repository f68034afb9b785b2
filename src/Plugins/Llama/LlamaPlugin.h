#pragma once
#include "Cleanup/LlamaFunctions.h"

#include <QObject>

// The language-model plugin's root object: the llama.cpp library's functions, linked here.
class LlamaPlugin final : public QObject, public LlamaFunctionsProvider {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VS_LLAMA_FUNCTIONS_IID)
    Q_INTERFACES(LlamaFunctionsProvider)
public:
    const LlamaFunctions& functions() const override;
};
