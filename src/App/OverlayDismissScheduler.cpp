/*
 * Keeps one single-shot timer per pending work, found by its ticket in timers_. An entry leaves
 * the map when its timer fires or is cancelled, so a spent ticket finds nothing.
 */
#include "App/OverlayDismissScheduler.h"

#include <QTimer>

QtOverlayDismissScheduler::QtOverlayDismissScheduler() = default;

QtOverlayDismissScheduler::~QtOverlayDismissScheduler()
{
    // The timers are children of context_ and go with it.
    timers_.clear();
}

OverlayDismissScheduler::Ticket QtOverlayDismissScheduler::schedule(
    std::chrono::milliseconds delay, std::function<void()> work)
{
    const Ticket ticket = next_++;
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The entry goes before the work runs, so work that cancels its own ticket or schedules anew
    // meets a consistent map. deleteLater keeps the timer, and the work its connection holds,
    // alive until the signal has returned.
    QObject::connect(timer, &QTimer::timeout, &context_, [this, ticket, work = std::move(work)] {
        if (auto found = timers_.find(ticket); found != timers_.end()) {
            found->second->deleteLater();
            timers_.erase(found);
        }
        work();
    });
    timers_.emplace(ticket, timer);
    timer->start(delay);
    return ticket;
}

void QtOverlayDismissScheduler::cancel(Ticket ticket)
{
    if (auto found = timers_.find(ticket); found != timers_.end()) {
        found->second->stop();
        found->second->deleteLater();
        timers_.erase(found);
    }
}
