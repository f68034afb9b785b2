#include "Platform/DesktopPlatform.h"

namespace {
DesktopPlatform::Services& installed()
{
    static DesktopPlatform::Services services;
    return services;
}
}

void DesktopPlatform::install(Services services)
{
    installed() = std::move(services);
}

const DesktopPlatform::Services& DesktopPlatform::services()
{
    return installed();
}
