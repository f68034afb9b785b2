/*
 * Holds the process's one set of desktop services and the callbacks run, in order of registration,
 * after each install.
 */
#include "Platform/DesktopPlatform.h"

#include <vector>

namespace {
DesktopPlatform::Services& installedServices()
{
    static DesktopPlatform::Services services;
    return services;
}

std::vector<std::function<void()>>& installObservers()
{
    static std::vector<std::function<void()>> observers;
    return observers;
}
}

void DesktopPlatform::install(Services services)
{
    // Replaced before the loop, so a callback that asks services() already gets the new set.
    installedServices() = std::move(services);
    for (const auto& installed : installObservers()) {
        installed();
    }
}

void DesktopPlatform::whenInstalled(std::function<void()> installed)
{
    installObservers().push_back(std::move(installed));
}

const DesktopPlatform::Services& DesktopPlatform::services()
{
    return installedServices();
}
