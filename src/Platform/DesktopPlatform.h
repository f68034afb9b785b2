#pragma once
#include <functional>
#include <memory>

class PasteboardService;
class SyntheticKeyPoster;
class WindowListService;
class FocusedElementReader;
class PermissionProbe;
class MediaPlaybackControl;
class SoundPlayer;
class AudioClipPlayer;
class WindowCapturer;
class TextRecognizer;
class LoginItem;
class AlertPresenter;
class RunningApplicationsService;
class WorkspaceService;
class GlobalClickMonitor;
class CompositingManager;
class WindowTextReader;
class GlobalShortcutsService;

// The platform services of the desktop edges of a dictation (clipboard, synthetic keys, windows,
// focus, permissions, media, sounds, window capture, text recognition, the login item, alerts).
// The app installs the Linux implementations at start-up;
// tests install fakes or pass their own to each service. An accessor answers nullptr while
// nothing is installed, and its users then behave as on a platform without that service.
struct DesktopPlatform {
    struct Services {
        std::shared_ptr<PasteboardService> pasteboard;
        // The primary selection (what xterm and urxvt paste with Shift+Insert).
        std::shared_ptr<PasteboardService> primarySelection;
        std::shared_ptr<SyntheticKeyPoster> keyPoster;
        std::shared_ptr<WindowListService> windows;
        std::shared_ptr<FocusedElementReader> focusReader;
        std::shared_ptr<PermissionProbe> permissions;
        std::shared_ptr<MediaPlaybackControl> media;
        std::shared_ptr<SoundPlayer> sounds;
        // Plays archived recordings (the lab's preview), one at a time.
        std::shared_ptr<AudioClipPlayer> clipPlayer;
        std::shared_ptr<WindowCapturer> windowCapturer;
        std::shared_ptr<TextRecognizer> textRecognizer;
        std::shared_ptr<LoginItem> loginItem;
        // The running applications and their window titles (the meeting code's view).
        std::shared_ptr<RunningApplicationsService> runningApplications;
        // Opening addresses and folders, showing files, the trash.
        std::shared_ptr<WorkspaceService> workspace;
        // Left clicks anywhere on the desktop (the voice chat's window capture).
        std::shared_ptr<GlobalClickMonitor> clickMonitor;
        // Whether the desktop composites windows (translucent windows draw an opaque shape where
        // it does not); none installed counts as a running compositor.
        std::shared_ptr<CompositingManager> compositor;
        // The window in front's text through the accessibility interface, read before any
        // capture of its picture; installed where capturing other windows is not the desktop's
        // way (a Wayland session), none elsewhere.
        std::shared_ptr<WindowTextReader> windowText;
        // Shortcuts the desktop watches for the app (a Wayland desktop's portal); none where the
        // app watches the keys itself (X11).
        std::shared_ptr<GlobalShortcutsService> globalShortcuts;
        // Installed by the widgets layer (a QApplication is needed to show one).
        std::shared_ptr<AlertPresenter> alerts;
    };

    // Main thread, before the services are first used. The services installed before are let go
    // of, and the code that keeps parts of them (see whenInstalled) is told.
    static void install(Services services);
    static const Services& services();
    // Runs `installed` on the main thread after every install from now on. Code that keeps
    // services past a call (the process's one paste-target monitor) takes the new ones there and
    // lets go of the old: an uninstall, as at quit, then ends their threads and connections.
    static void whenInstalled(std::function<void()> installed);
};
