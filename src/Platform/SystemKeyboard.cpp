/*
 * Keeps one process-wide set of keyboard services behind a mutex: install() replaces it whole, and
 * installed() hands out a copy with missing state providers filled in.
 */
#include "Platform/SystemKeyboard.h"

#include <mutex>

namespace {

std::mutex& installedMutex()
{
    static std::mutex mutex;
    return mutex;
}

SystemKeyboard& installedKeyboard()
{
    static SystemKeyboard keyboard;
    return keyboard;
}

} // namespace

void SystemKeyboard::install(SystemKeyboard keyboard)
{
    std::lock_guard lock(installedMutex());
    installedKeyboard() = std::move(keyboard);
}

SystemKeyboard SystemKeyboard::installed()
{
    SystemKeyboard keyboard;
    {
        std::lock_guard lock(installedMutex());
        keyboard = installedKeyboard();
    }
    // The defaults go into the copy alone, after the lock is released; the stored set stays as
    // installed.
    if (!keyboard.keyStateProvider) {
        keyboard.keyStateProvider = [](PhysicalKey) { return false; };
    }
    if (!keyboard.modifierFlagsProvider) {
        keyboard.modifierFlagsProvider = [] { return quint64(0); };
    }
    return keyboard;
}
