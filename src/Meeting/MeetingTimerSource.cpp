#include "Meeting/MeetingTimerSource.h"

#include <QPointer>
#include <QTimer>

namespace {

class QtTimer final : public MeetingTimerSource::Timer {
public:
    explicit QtTimer(QTimer* timer)
        : timer_(timer)
    {
    }
    void invalidate() override
    {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
        }
    }

private:
    QPointer<QTimer> timer_;
};

class MainRunLoopTimers final : public MeetingTimerSource {
public:
    std::shared_ptr<Timer> schedule(
        std::chrono::milliseconds interval, bool repeats, QObject* context, std::function<void()> work) override
    {
        // owned by the context, so a timer never outlives the session that made it
        auto* timer = new QTimer(context);
        timer->setSingleShot(!repeats);
        // a coarse timer may fire 5 % early: a short wait (Detect's 800 ms for a window to come
        // to the front) must last at least as long as asked
        if (interval < std::chrono::seconds(2)) {
            timer->setTimerType(Qt::PreciseTimer);
        }
        QObject::connect(timer, &QTimer::timeout, context, [timer, repeats, work = std::move(work)] {
            if (!repeats) {
                timer->deleteLater();
            }
            work();
        });
        timer->start(interval);
        return std::make_shared<QtTimer>(timer);
    }
};

} // namespace

std::shared_ptr<MeetingTimerSource> MeetingTimerSource::mainRunLoop()
{
    static const auto source = std::make_shared<MainRunLoopTimers>();
    return source;
}
