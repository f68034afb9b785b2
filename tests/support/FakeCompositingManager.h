#pragma once
#include "Platform/CompositingManager.h"

// A compositing manager a test starts and stops: `setRunning` answers from then on and signals a
// change, as the X11 one does when a compositor arrives or exits.
class FakeCompositingManager final : public CompositingManager {
public:
    explicit FakeCompositingManager(bool running)
        : running_(running)
    {
    }

    bool isRunning() const override { return running_; }
    void setRunning(bool running)
    {
        if (running != running_) {
            running_ = running;
            Q_EMIT runningChanged(running);
        }
    }

private:
    bool running_;
};
