#include "Support/EngineThreadWaitPolicy.h"

#include <dlfcn.h>

#include <cstdio>

// The `vorntsaffel` executable: it puts the engines' thread settings into the environment and then
// loads and runs the app (libvorntsaffel-app.so, beside it in the build and in lib/vorntsaffel of
// an install, both on its run path). The OpenMP runtime the engines use reads its settings once,
// when it is loaded: with the app, after this.
int main(int argc, char** argv)
{
    EngineThreadWaitPolicy::applyBeforeLoad();
    void* app = dlopen("libvorntsaffel-app.so", RTLD_NOW | RTLD_GLOBAL);
    if (app == nullptr) {
        std::fprintf(stderr, "VorntSaffel: could not load the app: %s\n", dlerror());
        return 127;
    }
    using Main = int (*)(int, char**);
    const auto run = reinterpret_cast<Main>(dlsym(app, "vorntsaffelMain"));
    if (run == nullptr) {
        std::fprintf(stderr, "VorntSaffel: %s holds no app: %s\n", "libvorntsaffel-app.so", dlerror());
        return 127;
    }
    return run(argc, argv);
}
