#pragma once
#include "Platform/PlatformError.h"

#include <expected>

// Starting the application when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Registers the installed application to start at every login. Registering again replaces the
    // earlier registration. Fails when the registration cannot be stored, and when no installed
    // copy is there to start (the running one is a build's).
    virtual std::expected<void, PlatformError> registerMainApp() = 0;
    // Removes the registration; removing one that is not there succeeds. Fails when it cannot be
    // removed.
    virtual std::expected<void, PlatformError> unregisterMainApp() = 0;
    // Whether the application starts at login now.
    virtual bool isRegistered() const = 0;
    // Removes a registration whose program no longer exists (an uninstalled app); true when one
    // was removed. Fails when it cannot be read or removed.
    virtual std::expected<bool, PlatformError> removeIfProgramGone() { return false; }
};
