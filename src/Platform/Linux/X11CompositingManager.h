#pragma once
#include "Platform/CompositingManager.h"

#include <thread>

// The compositing manager of the X display: the owner of `_NET_WM_CM_S<default screen>`, read once
// at construction on a connection of its own, then followed through XFixes selection events on a
// thread of its own, whose news reaches the main thread by a queued call. Without a display or
// without XFixes it answers "running" (the windows then keep their translucent look, as before).
// Made and destroyed on the main thread.
class X11CompositingManager final : public CompositingManager {
public:
    X11CompositingManager();
    ~X11CompositingManager() override;
    X11CompositingManager(const X11CompositingManager&) = delete;
    X11CompositingManager& operator=(const X11CompositingManager&) = delete;

    bool isRunning() const override { return running_; }
    // The display answered and its selection events are followed.
    bool isWatching() const { return thread_.joinable(); }

private:
    struct X;
    void run();

    bool running_ = true;
    X* x_ = nullptr;
    int wakeFd_ = -1;
    std::thread thread_;
};
