/*
 * Writes and reads a shortcut as a D-Bus structure and registers the type, so that QtDBus can
 * marshal single shortcuts and lists of them.
 */
#include "Platform/Linux/PortalShortcut.h"

#include <QDBusMetaType>

#include <mutex>

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    // The fields must be read in the order operator<< writes them.
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerPortalShortcutTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
    });
}
