// llama.cpp as the language-model plugin hands it over (the build folder is among the places
// looked in).
#include "Cleanup/LlamaRuntime.h"

#include "Cleanup/LlamaFunctions.h"

#include <QFileInfo>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The file of the library a function lives in.
std::string libraryOf(const void* function)
{
    Dl_info info {};
    return dladdr(function, &info) != 0 && info.dli_fname != nullptr
        ? QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName().toStdString()
        : std::string();
}

} // namespace

TEST(LlamaRuntime, HandsOverEveryFunctionOfTheTableFromLlamaCppItself)
{
    const auto functions = LlamaRuntime::functions();
    ASSERT_TRUE(functions) << functions.error().toStdString();
    std::vector<std::pair<const char*, const void*>> members;
#define VS_LLAMA_FUNCTION_ENTRY(name) members.emplace_back(#name, reinterpret_cast<const void*>((*functions)->name));
    VS_LLAMA_FUNCTIONS(VS_LLAMA_FUNCTION_ENTRY)
#undef VS_LLAMA_FUNCTION_ENTRY
    ASSERT_FALSE(members.empty());
    for (const auto& [name, function] : members) {
        ASSERT_NE(function, nullptr) << name;
        // the library's own function, not a stand-in of the plugin
        EXPECT_EQ(libraryOf(function).rfind("libllama.so", 0), 0u) << name << " is in " << libraryOf(function);
    }
    // and they work: the library's defaults, as a direct call gives them
    EXPECT_EQ((*functions)->context_default_params().n_ctx, llama_context_default_params().n_ctx);
    // loaded once: the same table again
    EXPECT_EQ(LlamaRuntime::functions().value(), *functions);
}
