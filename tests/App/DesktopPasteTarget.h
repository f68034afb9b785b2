#pragma once
// Waiting for a paste target of the desktop tests to be ready for a paste (the Linux desktop
// platform installed).
#include "Input/FocusedElementLocator.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WindowListService.h"

#include "support/EventLoop.h"
#include "support/PasteProbes.h"
#include "support/PasteTargetProcess.h"

namespace appstatetest {

// The target is the active application and its focused field takes a paste (its accessibility
// bridge registers a moment after its window shows).
inline bool waitUntilFocusedForPaste(const PasteTargetProcess& target)
{
    return spinUntil([&] {
        const auto active = DesktopPlatform::services().windows->activeApplication();
        return active && active->processID == target.pid();
    }) && spinUntil([] { return pasteprobes::canPasteIntoFocusedElement() == true; }, std::chrono::seconds(20));
}

} // namespace appstatetest
