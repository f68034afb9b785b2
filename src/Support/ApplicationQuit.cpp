#include "Support/ApplicationQuit.h"

#include <QCoreApplication>

void ApplicationQuit::request()
{
    // A second request would leave the event loop in which the shutdown waits for the note.
    static bool requested = false;
    if (requested || QCoreApplication::instance() == nullptr) {
        return;
    }
    requested = true;
    // exit() leaves every running event loop at once, nested ones (a modal box) included, and
    // asks no window to close.
    QCoreApplication::exit(0);
}
