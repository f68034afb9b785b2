#include "Support/EngineThreadWaitPolicy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool isUnset(const char* value)
{
    return value == nullptr || value[0] == '\0';
}

}  // namespace

bool EngineThreadWaitPolicy::needsRestart(const char* policy, const char* spinCount)
{
    return isUnset(policy) && isUnset(spinCount);
}

void EngineThreadWaitPolicy::applyBeforeStart(char** argv)
{
    if (!needsRestart(std::getenv(policyVariable), std::getenv(spinCountVariable))) {
        return;
    }
    if (setenv(spinCountVariable, spinCount, 1) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "VorntSaffel: could not restart with %s=%s (%s); the engines' threads spin longer when idle.\n",
                 spinCountVariable, spinCount, std::strerror(errno));
}
