#pragma once

// Starts a new instance of the application.
class AppRelaunching {
public:
    virtual ~AppRelaunching() = default;
    virtual void relaunch() = 0;
};
