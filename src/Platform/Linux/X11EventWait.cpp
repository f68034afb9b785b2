/*
 * Sleeps in poll on two descriptors and reports which one ended the sleep, looking at the eventfd
 * first so that a stop wins over waiting events.
 */
#include "Platform/Linux/X11EventWait.h"

#include <cerrno>
#include <poll.h>

X11EventWait::Outcome X11EventWait::wait(int connection, int wakeFd)
{
    for (;;) {
        pollfd fds[2] = { { connection, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Outcome::closed;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return Outcome::woken;
        }
        // A hangup may come together with unread data and still counts as closed.
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return Outcome::closed;
        }
        return Outcome::events;
    }
}
