#include "Platform/DesktopPlatform.h"

namespace {
DesktopPlatform::Services& installedServices()
{
    static DesktopPlatform::Services services;
    return services;
}
}

void DesktopPlatform::install(Services services)
{
    installedServices() = std::move(services);
}

const DesktopPlatform::Services& DesktopPlatform::services()
{
    return installedServices();
}
