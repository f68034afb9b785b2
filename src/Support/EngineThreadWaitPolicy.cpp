#include "Support/EngineThreadWaitPolicy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

bool EngineThreadWaitPolicy::needsRestart(const char* currentValue)
{
    return currentValue == nullptr || currentValue[0] == '\0';
}

void EngineThreadWaitPolicy::applyBeforeStart(char** argv)
{
    if (!needsRestart(std::getenv(variable))) {
        return;
    }
    if (setenv(variable, passive, 1) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "VorntSaffel: could not restart with %s=%s (%s); the engines' threads may spin when idle.\n", variable,
                 passive, std::strerror(errno));
}
