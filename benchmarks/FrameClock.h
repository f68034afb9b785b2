#pragma once
// Times what a user waits for on screen: from a real key sent through XTest (or any other start)
// until the change it asked for has been made and the window has laid itself out and painted the
// frame that shows it. Also the longest stretch the main thread did not come back to its event
// loop meanwhile. Main thread; needs the display of scripts/benchmark's headless session.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace frameclock {

// Counts paint events anywhere in the application while it lives.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The layouts and paints the last changes posted, done now (widgets post both).
inline void finishFrame()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
}

struct Frame {
    double ms = 0;
    // the longest time between two returns to the event loop (a 2 ms wake-up bounds idle gaps)
    double longestStallMs = 0;
};

// Runs `start`, then the event loop until `done` holds, then finishes the frame; none when
// `done` did not hold within `boundMs`.
inline std::optional<Frame> untilPainted(
    const std::function<void()>& start, const std::function<bool()>& done, int boundMs = 20'000)
{
    QTimer wakeUp;
    wakeUp.start(2);
    QElapsedTimer clock;
    clock.start();
    start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = last;
    while (!done()) {
        if (clock.elapsed() > boundMs) {
            return std::nullopt;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    }
    finishFrame();
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    return Frame { double(end) / 1e6, double(longest) / 1e6 };
}

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace frameclock
