/*
 * Bundles the addresses of four application services for onboarding, without taking ownership of
 * them.
 */
#include "App/OnboardingServices.h"

#include "App/AppState.h"

OnboardingServices OnboardingServices::of(AppState& appState)
{
    return OnboardingServices { &appState.settings(), &appState.modelManager(), &appState.textCleanupManager(),
        &appState.transcriber() };
}
