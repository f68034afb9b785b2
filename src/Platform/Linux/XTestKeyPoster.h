#pragma once
#include "Platform/SyntheticKeyPoster.h"

#include <memory>

// Synthetic key events through the XTest extension, on a connection of its own. Main thread.
class XTestKeyPoster : public SyntheticKeyPoster {
public:
    // nullptr: $DISPLAY.
    explicit XTestKeyPoster(const char* displayName = nullptr);
    ~XTestKeyPoster() override;

    std::function<void()> preparePasteKeystroke(PasteKeystroke keystroke) override;

private:
    struct Connection;
    std::shared_ptr<Connection> connection_;
};
