#pragma once
// A clock for the page view's delayed steps (autosave, saved badge) that moves only when told, and
// a recorder of the page writes it makes.
#include "MainWindow/GeneratedWikiPageViewState.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace pageviewtest {

using std::chrono::milliseconds;

class ManualClock {
public:
    GeneratedWikiPageViewState::Schedule schedule()
    {
        return [this](milliseconds delay, std::function<void()> step) {
            auto alive = std::make_shared<bool>(true);
            tasks_.push_back({ now_ + delay, std::move(step), alive });
            return [alive] { *alive = false; };
        };
    }
    // Runs every step that falls due within `span`, in time order.
    void advance(milliseconds span)
    {
        const milliseconds until = now_ + span;
        for (;;) {
            auto next = tasks_.end();
            for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                if (*it->alive && it->due <= until && (next == tasks_.end() || it->due < next->due)) {
                    next = it;
                }
            }
            if (next == tasks_.end()) {
                break;
            }
            now_ = next->due;
            *next->alive = false;
            auto step = std::move(next->step);
            step();
        }
        now_ = until;
    }
    milliseconds now() const { return now_; }

private:
    struct Task {
        milliseconds due;
        std::function<void()> step;
        std::shared_ptr<bool> alive;
    };
    std::vector<Task> tasks_;
    milliseconds now_ { 0 };
};

struct Write {
    QString url;
    QString body;
    milliseconds at;
    bool operator==(const Write&) const = default;
};

inline GeneratedWikiPage fixturePage(const QString& url, const QString& title, const QString& type, const QString& body)
{
    GeneratedWikiPage page;
    page.url = url;
    page.title = title;
    page.type = type;
    page.body = body;
    return page;
}

// A state over `page` on a manual clock whose writes are recorded and fail while `failure` is set.
struct StateRig {
    explicit StateRig(GeneratedWikiPage page)
        : state(std::move(page))
    {
        state.schedule = clock.schedule();
        state.onSave = [this](const GeneratedWikiPage& saved,
                           const QString& body) -> std::expected<void, MeetingWindowStateError> {
            if (failure) {
                return std::unexpected(MeetingWindowStateError::fileSystem(*failure));
            }
            writes.push_back({ saved.url, body, clock.now() });
            return {};
        };
        state.appear();
    }

    ManualClock clock;
    GeneratedWikiPageViewState state;
    std::vector<Write> writes;
    std::optional<QString> failure;
};

} // namespace pageviewtest
