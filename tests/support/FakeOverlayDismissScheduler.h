#pragma once
#include "App/OverlayDismissScheduler.h"

#include <chrono>
#include <functional>
#include <map>
#include <vector>

// The overlay's dismissal timers on a clock that moves only when the test says so.
class FakeOverlayDismissScheduler final : public OverlayDismissScheduler {
public:
    struct Item {
        std::chrono::milliseconds due;
        std::function<void()> work;
    };

    Ticket schedule(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        const Ticket ticket = next++;
        pending.emplace(ticket, Item { now + delay, std::move(work) });
        return ticket;
    }
    void cancel(Ticket ticket) override
    {
        cancelled.push_back(ticket);
        if (!ignoreCancel) {
            pending.erase(ticket);
        }
    }

    // Moves the clock on, running what falls due in time order.
    void advance(std::chrono::milliseconds by)
    {
        const auto until = now + by;
        while (true) {
            auto next = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->second.due <= until && (next == pending.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == pending.end()) {
                break;
            }
            now = next->second.due;
            auto work = std::move(next->second.work);
            pending.erase(next);
            work();
        }
        now = until;
    }

    std::chrono::milliseconds now { 0 };
    Ticket next = 1;
    std::map<Ticket, Item> pending;
    std::vector<Ticket> cancelled;
    // Keeps cancelled work, as a timer that fires late would.
    bool ignoreCancel = false;
};
