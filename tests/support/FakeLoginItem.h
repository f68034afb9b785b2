#pragma once
#include "Platform/LoginItem.h"

#include <optional>

// Counts registrations; answers with `failure` when one is set.
struct FakeLoginItem : LoginItem {
    int registrations = 0;
    std::optional<PlatformError> failure;

    std::expected<void, PlatformError> registerMainApp() override
    {
        ++registrations;
        if (failure) {
            return std::unexpected(*failure);
        }
        return {};
    }
};
