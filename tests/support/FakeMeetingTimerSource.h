#pragma once
#include "Meeting/MeetingTimerSource.h"

#include <QPointer>

#include <chrono>
#include <memory>
#include <vector>

// Timers a test fires by hand: every scheduled timer is kept with its interval; fire() runs the
// ones of one interval that are still valid (a one-shot timer once).
class FakeMeetingTimerSource final : public MeetingTimerSource {
public:
    struct Entry : Timer {
        std::chrono::milliseconds interval {};
        bool repeats = false;
        bool valid = true;
        QPointer<QObject> context;
        std::function<void()> work;
        void invalidate() override { valid = false; }
    };

    std::shared_ptr<Timer> schedule(
        std::chrono::milliseconds interval, bool repeats, QObject* context, std::function<void()> work) override
    {
        auto entry = std::make_shared<Entry>();
        entry->interval = interval;
        entry->repeats = repeats;
        entry->context = context;
        entry->work = std::move(work);
        entries.push_back(entry);
        return entry;
    }

    // Runs the valid timers of this interval; returns how many ran.
    int fire(std::chrono::milliseconds interval)
    {
        int ran = 0;
        const auto current = entries;
        for (const auto& entry : current) {
            if (entry->interval != interval || !entry->valid || !entry->context) {
                continue;
            }
            if (!entry->repeats) {
                entry->valid = false;
            }
            entry->work();
            ++ran;
        }
        return ran;
    }

    std::vector<std::shared_ptr<Entry>> entries;
};
