#pragma once
#include "Debug/DebugLogger.h"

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
};
