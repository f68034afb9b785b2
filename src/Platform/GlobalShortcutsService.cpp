#include "Platform/GlobalShortcutsService.h"

#include <QStringList>

QString GlobalShortcutsService::describe(const GlobalShortcutsService& service)
{
    switch (service.state()) {
    case State::idle:
        return QStringLiteral("not asked yet");
    case State::binding:
        return QStringLiteral("asking the desktop");
    case State::bound: {
        QStringList shortcuts;
        for (const Shortcut& shortcut : service.assigned()) {
            shortcuts << QStringLiteral("%1 = %2").arg(
                shortcut.description.isEmpty() ? shortcut.id : shortcut.description,
                shortcut.trigger.isEmpty() ? QStringLiteral("(no keys)") : shortcut.trigger);
        }
        return QStringLiteral("bound: ") + shortcuts.join(QStringLiteral(", "));
    }
    case State::unavailable:
        return QStringLiteral("unavailable: ") + service.failure();
    case State::failed:
        return QStringLiteral("failed: ") + service.failure();
    }
    return {};
}
