#pragma once
#include "Platform/LoginItem.h"

#include <optional>

// Counts registrations and removals and keeps whether it is registered; answers with `failure`
// (changing nothing) when one is set; a registration whose program is gone (`programGone`) is
// removed by `removeIfProgramGone`.
struct FakeLoginItem : LoginItem {
    int registrations = 0;
    int unregistrations = 0;
    bool registered = false;
    std::optional<PlatformError> failure;
    // The program the registration starts is gone: removeIfProgramGone removes it.
    bool programGone = false;
    int goneChecks = 0;

    std::expected<void, PlatformError> registerMainApp() override
    {
        ++registrations;
        if (failure) {
            return std::unexpected(*failure);
        }
        registered = true;
        return {};
    }

    std::expected<void, PlatformError> unregisterMainApp() override
    {
        ++unregistrations;
        if (failure) {
            return std::unexpected(*failure);
        }
        registered = false;
        return {};
    }

    bool isRegistered() const override { return registered; }

    std::expected<bool, PlatformError> removeIfProgramGone() override
    {
        ++goneChecks;
        if (!registered || !programGone) {
            return false;
        }
        registered = false;
        programGone = false;
        return true;
    }
};
