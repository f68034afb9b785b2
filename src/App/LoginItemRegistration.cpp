#include "App/LoginItemRegistration.h"

#include "App/AppSettings.h"
#include "Platform/LoginItem.h"
#include "Support/UserDefaults.h"

LoginItemRegistration::Outcome LoginItemRegistration::registerIfNeeded(UserDefaults& defaults, LoginItem* loginItem,
                                                                       const DebugLogger& log)
{
    if (defaults.boolValue(AppSettings::Keys::hasSetLaunchAtLogin)) {
        return Outcome::alreadyRegistered;
    }
    return registerNow(defaults, loginItem, log);
}

LoginItemRegistration::Outcome LoginItemRegistration::registerNow(UserDefaults& defaults, LoginItem* loginItem,
                                                                  const DebugLogger& log)
{
    const auto registered = loginItem != nullptr
                                ? loginItem->registerMainApp()
                                : std::expected<void, PlatformError>(std::unexpect, PlatformError{QStringLiteral("Login items are not available.")});
    if (!registered) {
        if (log) {
            log(DebugLogCategory::model, QStringLiteral("Failed to register the login item: ") + registered.error().localizedDescription);
        }
        return Outcome::failed;
    }
    defaults.set(AppSettings::Keys::hasSetLaunchAtLogin, true);
    return Outcome::registered;
}
