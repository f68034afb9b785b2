#include "Platform/Linux/LinuxDesktopPlatform.h"

#include "Platform/Linux/AtSpiFocusedElementReader.h"
#include "Platform/Linux/LinuxPermissionProbe.h"
#include "Platform/Linux/LinuxWorkspaceService.h"
#include "Platform/Linux/MprisMediaControl.h"
#include "Platform/Linux/PluginTextRecognizer.h"
#include "Platform/Linux/PulseAudioClipPlayer.h"
#include "Platform/Linux/PulseSoundPlayer.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
#include "Platform/Linux/X11CompositingManager.h"
#include "Platform/Linux/X11RunningApplications.h"
#include "Platform/Linux/X11WindowCapturer.h"
#include "Platform/Linux/X11WindowList.h"
#include "Platform/Linux/XInput2ClickMonitor.h"
#include "Platform/Linux/XdgAutostartLoginItem.h"
#include "Platform/Linux/XTestKeyPoster.h"

DesktopPlatform::Services LinuxDesktopPlatform::make()
{
    DesktopPlatform::Services services;
    services.pasteboard = std::make_shared<QtClipboardPasteboard>();
    services.primarySelection = std::make_shared<QtClipboardPasteboard>(2000, QClipboard::Selection);
    services.keyPoster = std::make_shared<XTestKeyPoster>();
    services.windows = std::make_shared<X11WindowList>();
    services.focusReader = std::make_shared<AtSpiFocusedElementReader>();
    services.permissions = std::make_shared<LinuxPermissionProbe>();
    services.media = std::make_shared<MprisMediaControl>();
    services.sounds = std::make_shared<PulseSoundPlayer>();
    services.clipPlayer = std::make_shared<PulseAudioClipPlayer>();
    services.windowCapturer = std::make_shared<X11WindowCapturer>();
    services.textRecognizer = std::make_shared<PluginTextRecognizer>();
    services.loginItem = std::make_shared<XdgAutostartLoginItem>();
    services.runningApplications = std::make_shared<X11RunningApplications>();
    services.workspace = std::make_shared<LinuxWorkspaceService>();
    services.clickMonitor = std::make_shared<XInput2ClickMonitor>();
    services.compositor = std::make_shared<X11CompositingManager>();
    return services;
}

void LinuxDesktopPlatform::install()
{
    DesktopPlatform::install(make());
}
