/*
 * Replaces Xlib's process-wide error handler once, however many threads or objects ask for it.
 */
#include "Platform/Linux/X11QuietErrors.h"

#include <X11/Xlib.h>

#include <mutex>

namespace {
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}
}

void X11QuietErrors::install()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(ignoreError); });
}
