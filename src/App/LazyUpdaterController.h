#pragma once
#include "App/UpdaterController.h"

#include <functional>
#include <memory>

// Holds the one update controller of the process, made on the first read of controller(), so
// that no feed is read before anything asks (the app entry asks only once onboarding is done).
// Main thread.
class LazyUpdaterController {
public:
    using Factory = std::function<std::unique_ptr<UpdaterController>()>;

    // Without a factory the controller gets the standard environment.
    explicit LazyUpdaterController(Factory factory = {})
        : factory_(std::move(factory))
    {
    }

    UpdaterController& controller()
    {
        if (!controller_) {
            controller_ = factory_ ? factory_() : std::make_unique<UpdaterController>();
        }
        return *controller_;
    }
    // The controller, when one was made.
    UpdaterController* existingController() const { return controller_.get(); }

private:
    Factory factory_;
    std::unique_ptr<UpdaterController> controller_;
};
