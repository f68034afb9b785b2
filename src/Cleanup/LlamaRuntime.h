#pragma once
#include <QString>

#include <expected>

struct LlamaFunctions;

// Where the app gets llama.cpp from: the language-model plugin, loaded when a cleanup model is
// first created (the library stays in memory from then on).
struct LlamaRuntime {
    // The library's functions, from the plugin (loaded on the first call); the reason, naming the
    // plugin's file and the places looked in, when it is missing or fails to load. Any thread.
    static std::expected<const LlamaFunctions*, QString> functions();
    // The plugin's file name.
    static QString pluginFileName();
};
