#pragma once
#include "Platform/GlobalClickMonitor.h"

#include <memory>
#include <vector>

// Global clicks a test fires by hand: click() calls the handler of every installed monitor whose
// token still lives, at once, on the calling thread. Counts installations and removals.
class FakeGlobalClickMonitor final : public GlobalClickMonitor {
public:
    std::unique_ptr<Token> installLeftMouseDownMonitor(std::function<void()> handler) override
    {
        auto entry = std::make_shared<Entry>();
        entry->handler = std::move(handler);
        entries_.push_back(entry);
        ++installs;
        return std::make_unique<FakeToken>(entry, this);
    }

    // Fires one left click; returns how many handlers it reached.
    int click()
    {
        int reached = 0;
        const auto current = entries_;
        for (const auto& entry : current) {
            if (!entry->removed && entry->handler) {
                entry->handler();
                ++reached;
            }
        }
        return reached;
    }

    // Monitors whose token still lives.
    int installedCount() const
    {
        int count = 0;
        for (const auto& entry : entries_) {
            count += entry->removed ? 0 : 1;
        }
        return count;
    }

    int installs = 0;
    int removals = 0;

private:
    struct Entry {
        std::function<void()> handler;
        bool removed = false;
    };
    class FakeToken final : public Token {
    public:
        FakeToken(std::shared_ptr<Entry> entry, FakeGlobalClickMonitor* monitor)
            : entry_(std::move(entry))
            , monitor_(monitor)
        {
        }
        ~FakeToken() override
        {
            entry_->removed = true;
            ++monitor_->removals;
        }

    private:
        std::shared_ptr<Entry> entry_;
        FakeGlobalClickMonitor* monitor_;
    };

    std::vector<std::shared_ptr<Entry>> entries_;
};
