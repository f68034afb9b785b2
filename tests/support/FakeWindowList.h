#pragma once
#include "Platform/WindowListService.h"

// A desktop in memory: the active application and the window list a test sets;
// `activate` switches the active application and fires the activation handler.
class FakeWindowList : public WindowListService {
public:
    std::optional<ActiveApplication> active;
    QList<QVariantMap> windows;
    std::function<void()> handler;

    std::optional<ActiveApplication> activeApplication() override { return active; }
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
};
