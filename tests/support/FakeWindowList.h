#pragma once
#include "Platform/WindowListService.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// A desktop in memory: the active application and the window list a test sets;
// `activate` switches the active application and fires the activation handler.
// `answerDelays` makes activeApplication() slow, as an accessibility bus can be: each call takes
// the window in front when it is asked, then waits its delay (the first delay for the first call
// and so on, the last one for every later call) before it answers. Set it before the code under
// test asks; `asks` and `askedOnMainThread` may be read meanwhile.
class FakeWindowList : public WindowListService {
public:
    std::optional<ActiveApplication> active;
    QList<QVariantMap> windows;
    std::function<void()> handler;
    std::vector<std::chrono::milliseconds> answerDelays;
    std::atomic<int> asks { 0 };
    std::atomic<bool> askedOnMainThread { false };

    std::optional<ActiveApplication> activeApplication() override
    {
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            askedOnMainThread = true;
        }
        std::optional<ActiveApplication> answer;
        std::chrono::milliseconds delay { 0 };
        {
            std::lock_guard lock(mutex_);
            answer = active;
            const int ask = asks++;
            if (!answerDelays.empty()) {
                delay = answerDelays[std::min<std::size_t>(std::size_t(ask), answerDelays.size() - 1)];
            }
        }
        std::this_thread::sleep_for(delay);
        return answer;
    }
    // Puts another application in front while an ask may be on its way.
    void setActive(std::optional<ActiveApplication> application)
    {
        std::lock_guard lock(mutex_);
        active = std::move(application);
    }
    QList<QVariantMap> windowList() override { return windows; }
    void setActivationHandler(std::function<void()> h) override { handler = std::move(h); }

    void activate(std::optional<ActiveApplication> application)
    {
        active = std::move(application);
        if (handler) {
            handler();
        }
    }

    static ActiveApplication application(qint64 pid, const QString& bundle, const QString& name = {})
    {
        ActiveApplication app;
        app.processID = pid;
        app.bundleIdentifier = bundle;
        app.localizedName = name.isEmpty() ? bundle : name;
        return app;
    }

    static QVariantMap window(
        qint64 pid, quint32 number, QRect bounds, int layer = 0, std::optional<double> alpha = 1.0)
    {
        QVariantMap entry { { QLatin1String(Key::ownerPID), pid }, { QLatin1String(Key::windowNumber), number },
            { QLatin1String(Key::layer), layer },
            { QLatin1String(Key::bounds),
                QVariantMap { { QStringLiteral("X"), bounds.x() }, { QStringLiteral("Y"), bounds.y() },
                    { QStringLiteral("Width"), bounds.width() }, { QStringLiteral("Height"), bounds.height() } } } };
        if (alpha) {
            entry.insert(QLatin1String(Key::alpha), *alpha);
        }
        return entry;
    }

private:
    std::mutex mutex_;
};
