/*
 * Chains a test of the stored flag, the write of the login item and the recording of its outcome.
 * The write touches no defaults, so it can run apart from the other two, but its result must then
 * be passed to record.
 */
#include "App/LoginItemRegistration.h"

#include "App/AppSettings.h"
#include "Platform/LoginItem.h"
#include "Support/UserDefaults.h"

LoginItemRegistration::Outcome LoginItemRegistration::registerIfNeeded(
    UserDefaults& defaults, LoginItem* loginItem, const DebugLogger& log)
{
    if (!isNeeded(defaults)) {
        return Outcome::alreadyRegistered;
    }
    return registerNow(defaults, loginItem, log);
}

LoginItemRegistration::Outcome LoginItemRegistration::registerNow(
    UserDefaults& defaults, LoginItem* loginItem, const DebugLogger& log)
{
    return record(defaults, write(loginItem), log);
}

bool LoginItemRegistration::isNeeded(UserDefaults& defaults)
{
    return !defaults.boolValue(AppSettings::Keys::hasSetLaunchAtLogin);
}

std::expected<void, PlatformError> LoginItemRegistration::write(LoginItem* loginItem)
{
    // A null login item becomes an ordinary error value, so record treats it like a failed write.
    return loginItem != nullptr ? loginItem->registerMainApp()
                                : std::expected<void, PlatformError>(
                                    std::unexpect, PlatformError { QStringLiteral("Login items are not available.") });
}

LoginItemRegistration::Outcome LoginItemRegistration::record(
    UserDefaults& defaults, const std::expected<void, PlatformError>& written, const DebugLogger& log)
{
    if (!written) {
        if (log) {
            log(DebugLogCategory::model,
                QStringLiteral("Failed to register the login item: ") + written.error().localizedDescription);
        }
        // Returns before the flag is set, so isNeeded does not turn false because of a failed
        // attempt.
        return Outcome::failed;
    }
    defaults.set(AppSettings::Keys::hasSetLaunchAtLogin, true);
    return Outcome::registered;
}
