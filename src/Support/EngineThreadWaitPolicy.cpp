/*
 * Sets the spin count only if neither variable holds a value.
 */
#include "Support/EngineThreadWaitPolicy.h"

#include <cstdlib>

namespace {

bool isUnset(const char* value)
{
    return value == nullptr || value[0] == '\0';
}

} // namespace

bool EngineThreadWaitPolicy::appliesTo(const char* policy, const char* spinCount)
{
    return isUnset(policy) && isUnset(spinCount);
}

void EngineThreadWaitPolicy::applyBeforeLoad()
{
    if (appliesTo(std::getenv(policyVariable), std::getenv(spinCountVariable))) {
        // The 1 lets setenv replace a variable that is present but empty.
        setenv(spinCountVariable, spinCount, 1);
    }
}
