#pragma once
#include "Debug/DebugLogger.h"
#include "Platform/PlatformError.h"

#include <expected>

class LoginItem;
class UserDefaults;

// Registers the application as a login item once per installation. The flag
// AppSettings::Keys::hasSetLaunchAtLogin is stored only after the registration succeeded: a
// failure is logged and a later call (the next launch, or Settings) tries again; once the flag is
// set nothing is done any more, so a user who removed the login item keeps it removed.
struct LoginItemRegistration {
    enum class Outcome {
        alreadyRegistered,
        registered,
        failed,
    };

    // `loginItem` null: the platform offers no login items (logged as a failure).
    static Outcome registerIfNeeded(UserDefaults& defaults, LoginItem* loginItem, const DebugLogger& log);
    // Settings: registers again whatever the flag says, and stores the flag on success.
    static Outcome registerNow(UserDefaults& defaults, LoginItem* loginItem, const DebugLogger& log);

    // The two halves of registerNow, for a caller that writes the login item on a worker (the
    // file write may wait on the disk) and stores the outcome on the main thread.
    static bool isNeeded(UserDefaults& defaults);
    static std::expected<void, PlatformError> write(LoginItem* loginItem);
    static Outcome record(
        UserDefaults& defaults, const std::expected<void, PlatformError>& written, const DebugLogger& log);
};
