#pragma once
#include "Platform/LoginItem.h"

#include <optional>

// Counts registrations and removals and keeps whether it is registered; answers with `failure`
// (changing nothing) when one is set.
struct FakeLoginItem : LoginItem {
    int registrations = 0;
    int unregistrations = 0;
    bool registered = false;
    std::optional<PlatformError> failure;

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
};
