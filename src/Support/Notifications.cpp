/*
 * Creates the process-wide signal object on the first call to instance.
 */
#include "Support/Notifications.h"

Notifications& Notifications::instance()
{
    static Notifications notifications;
    return notifications;
}
