#!/usr/bin/python3
"""Takes the README's pictures from the real app: starts the built binary over a sample archive in
a home of its own, drives it with real keys (xdotool) and its accessibility tree (AT-SPI), and
saves each window as a PNG. Run inside scripts/headless-session (see scripts/screenshots).

usage: tour-screenshots.py APP OUTPUT_FOLDER
"""
import functools
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

APP, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
LIMIT = 60.0  # seconds for anything to appear; a met wait returns at once
SCREEN = tuple(int(v) for v in os.environ.get("HEADLESS_SCREEN", "1440x960x24").split("x")[:2])
MAIN_SIZE = (1180, 800)  # the main window's client area in the pictures
DESKTOP = "#4a5666"  # the desktop's colour behind the overlay and the chat bubble
# the windows' titles, as the app sets them
MAIN_TITLE = "Vornt Saffel"
SETTINGS_TITLE = "Vornt Saffel Settings"
QUICK_SEARCH_TITLE = "Quick search"  # its accessible name
OVERLAY_TITLE = "Vornt Saffel Recording"
CHAT_TITLE = "Zazovor Orevuzo"
APP_LOG = None  # the app's output, shown when a run stops

NOTES = {
    "2026-12-18/release-review.md": """# Release Review

**Date:** Dec 18, 2026, 16:00 \u2014 16:20
**Attendees:** Mara Lind, Tomasz Berg, Ines Okafor

## Notes

- Release notes approved; offline mode goes out on Monday

## Transcript

**[00:00:02] Ines Okafor:** The release notes read well. Two small fixes, both done.  
**[00:00:10] Mara Lind:** Then offline mode goes out on Monday.  
""",
    "2026-12-14/weekly-product-sync.md": """# Weekly Product Sync

**Date:** Dec 14, 2026, 10:00 \u2014 10:42
**Attendees:** Mara Lind, Tomasz Berg, Ines Okafor

## Notes

- Offline mode ships with the next build
- Tomasz to draft the release notes by Thursday

## Summary

### Offline mode
- Sync conflicts now keep both versions; the notice links to each.
- Beta feedback: faster start, fewer stalls on older laptops.

### Release
- Notes drafted by Tomasz, reviewed by Ines on Friday.

## Transcript

**[00:00:04] Mara Lind:** Let's start with offline mode. Where are we?  
**[00:00:11] Tomasz Berg:** Conflicts keep both versions now, and the notice links to each one.  
**[00:00:25] Ines Okafor:** The beta group says start-up feels faster on the older laptops.  
**[00:00:41] Mara Lind:** Good. Then it ships with the next build. Tomasz, release notes?  
**[00:00:49] Tomasz Berg:** I'll draft them by Thursday.  
**[00:00:53] Ines Okafor:** I can review them on Friday.  
""",
    "2026-12-15/hiring-loop-debrief.md": """# Hiring Loop Debrief

**Date:** Dec 15, 2026, 14:30 \u2014 15:05
**Attendees:** Mara Lind, Ines Okafor

## Notes

*No notes.*

## Transcript

**[00:00:02] Mara Lind:** Strong systems answers, a bit quiet in the pairing part.  
**[00:00:14] Ines Okafor:** Agreed. I'd like a second conversation about testing.  
""",
    "2026-12-16/standup.md": """# Standup

**Date:** Dec 16, 2026, 09:15 \u2014 09:27
**Attendees:** Tomasz Berg, Ines Okafor

## Notes

- Blocked on the installer's icon sizes

## Transcript

**[00:00:03] Tomasz Berg:** Yesterday the installer, today the icon sizes.  
**[00:00:12] Ines Okafor:** Reviewing the offline mode change, then the release notes.  
""",
    "2026-12-17/design-review-onboarding.md": """# Design Review: Onboarding

**Date:** Dec 17, 2026, 11:00 \u2014 11:50
**Attendees:** Mara Lind, Tomasz Berg

## Notes

- Fewer steps before the first dictation
- Show the chord on the welcome page

## Transcript

**[00:00:05] Mara Lind:** The first dictation should come two steps earlier.  
**[00:00:18] Tomasz Berg:** Then the chord goes on the welcome page itself.  
""",
}


def serve_models(home):
    """The tiny test speech model on a local hub, as the catalog's tiny.en entry: the app
    downloads and loads it as it would a real one, and nothing leaves the machine."""
    prefix = os.environ.get("VS_ML_PREFIX", os.path.expanduser("~/.cache/vorntsaffel/ml-deps"))
    model = os.path.join(prefix, "share", "vorntsaffel-ml", "models", "tiny-whisper.en.bin")
    folder = os.path.join(home, "hub")
    os.makedirs(os.path.join(folder, "models"))
    shutil.copy(model, os.path.join(folder, "models", "tiny.en.bin"))
    with open(model, "rb") as data:
        digest = hashlib.sha256(data.read()).hexdigest()
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    catalog = os.path.join(home, "catalog.json")
    with open(catalog, "w", encoding="utf-8") as out:
        json.dump({"openai_whisper-tiny.en": {"url": "/models/tiny.en.bin", "sha256": digest,
                                               "byteCount": os.path.getsize(model)}}, out)
    return f"http://127.0.0.1:{server.server_address[1]}", catalog


def run(*args, **kwargs):
    return subprocess.run(list(args), check=True, **kwargs)


def key(*keys):
    run("xdotool", "key", "--clearmodifiers", *keys)


def type_text(text):
    run("xdotool", "type", "--delay", "40", text)


def wait_for(what, probe, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            found = probe()
        except gi.repository.GLib.Error:
            found = None  # a node went away while it was read: ask again
        if found:
            return found
        time.sleep(0.2)
    describe_windows()
    if APP_LOG is not None and os.path.exists(APP_LOG):
        with open(APP_LOG, encoding="utf-8", errors="replace") as log:
            for line in log.readlines()[-30:]:
                print(f"tour-screenshots: app: {line.rstrip()}", file=sys.stderr)
    raise SystemExit(f"tour-screenshots: {what} did not appear within {limit:.0f} s")


def wait_until_gone(what, probe, limit=LIMIT):
    wait_for(f"the end of {what}", lambda: not probe(), limit)


def describe_windows():
    """What the app shows, for a run that stopped: its windows with their titles and places."""
    for window in windows():
        if window is None:
            continue
        try:
            showing = window.get_state_set().contains(Atspi.StateType.SHOWING)
            print(f"tour-screenshots: window {window.get_name()!r} {'shown' if showing else 'hidden'} "
                  f"at {extents(window)}", file=sys.stderr)
        except gi.repository.GLib.Error:
            pass


def app_node():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(index)
        if child is not None and (child.get_name() or "").lower() in ("vorntsaffel", "vornt saffel"):
            return child
    return None


def windows():
    node = app_node()
    if node is None:
        return []
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def window_named(title):
    """The shown window of the app with this title, once it has a size on the screen."""
    for window in windows():
        if window is None or window.get_name() != title:
            continue
        if window.get_state_set().contains(Atspi.StateType.SHOWING) and extents(window)[2] > 0:
            return window
    return None


def settled(node, quiet=0.5):
    """The node's rectangle once it has stayed the same for `quiet` seconds (a new window is
    mapped first and placed by the window manager after)."""
    last, since = None, time.monotonic()

    def still():
        nonlocal last, since
        now = extents(node)
        if now != last:
            last, since = now, time.monotonic()
            return None
        return now if time.monotonic() - since >= quiet else None

    return wait_for("a window at rest", still)


def x_window(title):
    """The X window id of the app's window with this title (for xdotool)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           capture_output=True, text=True, check=False).stdout.split()
    return found[0] if found else None


def find(node, name, role=None, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.get_name() == name and (role is None or node.get_role_name() == role):
            if node.get_state_set().contains(Atspi.StateType.SHOWING):
                return node
        for index in range(node.get_child_count()):
            found = find(node.get_child_at_index(index), name, role, depth + 1)
            if found is not None:
                return found
    except gi.repository.GLib.Error:
        return None
    return None


def find_inside(node, name, role=None):
    """Like find, among the node's descendants only (a window and its content may share a name)."""
    for index in range(node.get_child_count()):
        found = find(node.get_child_at_index(index), name, role, 1)
        if found is not None:
            return found
    return None


def around(node, margin):
    """The node's rectangle with a margin of the screen around it, kept on the screen."""
    x, y, width, height = extents(node)
    left, top = max(0, x - margin), max(0, y - margin)
    right, bottom = min(SCREEN[0], x + width + margin), min(SCREEN[1], y + height + margin)
    return left, top, right - left, bottom - top


def press(node):
    if node.get_n_actions() == 0:
        raise SystemExit(f"tour-screenshots: {node.get_name()} cannot be pressed")
    node.do_action(0)


def extents(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def shoot(name, node=None, box=None, settle=1.5):
    time.sleep(settle)  # animations and the last repaint
    if box is None:
        box = extents(node)
    x, y, width, height = box
    path = os.path.join(OUT, name + ".png")
    run("import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path)
    print(f"tour-screenshots: {path} ({width}x{height})")


def main():
    os.makedirs(OUT, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vs-tour-")
    app = None
    try:
        archive = os.path.join(home, "Documents", "Vornt Saffel Meetings")
        for relative, text in NOTES.items():
            path = os.path.join(archive, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        config = os.path.join(home, ".config")
        os.makedirs(os.path.join(config, "VorntSaffel"), exist_ok=True)
        with open(os.path.join(config, "VorntSaffel", "defaults.json"), "w", encoding="utf-8") as out:
            json.dump({"onboardingCompleted": True, "hasSeenMeetingTranscriptAnnouncement": True,
                       "speechModel": "openai_whisper-tiny.en", "cleanupEnabled": False,
                       "frontmostWindowContextEnabled": False, "saffelChatEnabled": True, "playSounds": False, "updateFeedURL": ""}, out)
        hub, catalog = serve_models(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   # the models come from the local hub above: nothing leaves the machine
                   VORNTSAFFEL_MODEL_HUB_URL=hub, VORNTSAFFEL_MODEL_CATALOG_FILE=catalog)
        # a voice-chat key in the session's keyring, so that the chat chord records
        subprocess.run(["secret-tool", "store", "--label=Vornt Saffel sample key", "service", "com.vorntsaffel.VorntSaffel",
                        "account", "saffelChatApiKey"], input=b"sample-key", check=True)
        global APP_LOG
        APP_LOG = os.path.join(home, "app.log")
        with open(APP_LOG, "wb") as log:
            app = subprocess.Popen([APP], env=env, stdout=log, stderr=subprocess.STDOUT)

        run("xsetroot", "-solid", DESKTOP)
        main_window = wait_for("the main window", lambda: window_named(MAIN_TITLE))
        # a fixed size, whatever the app's default or a former session left
        window_id = wait_for("the main window's X window", lambda: x_window(MAIN_TITLE))

        def at_size():
            if extents(main_window)[2:] == MAIN_SIZE:
                return True
            # asked again until it holds: a request made while the window manager is still
            # placing the new window, or before the app has laid it out, can be lost
            run("xdotool", "windowmove", window_id, "60", "40", "windowsize", window_id, *map(str, MAIN_SIZE))
            time.sleep(0.3)
            return False

        wait_for("the main window at its size", at_size)
        wait_for("the archive's listing", lambda: find(main_window, "Weekly Product Sync", "list item"))
        # the speech model downloaded from the local hub and loaded: the chord records from now on
        wait_for("the loaded speech model", lambda: find(main_window, "Ready", "label"), limit=120)

        # a meeting: quick search finds it and opens it in a tab
        key("ctrl+k")
        palette = wait_for("quick search", lambda: window_named(QUICK_SEARCH_TITLE))
        place = settled(palette)[:2]
        type_text("product sync")
        wait_for("the meeting among the results", lambda: find(palette, "Weekly Product Sync"))
        key("Return")
        wait_until_gone("quick search", lambda: window_named(QUICK_SEARCH_TITLE))
        wait_for("the meeting's tab", lambda: find(main_window, "Transcript"))
        shoot("main-window", main_window)

        # quick search again, over the meeting: a word in the titles of two meetings
        for attempt in range(3):
            key("ctrl+k")
            palette = wait_for("quick search", lambda: window_named(QUICK_SEARCH_TITLE))
            type_text("review")
            wait_for("the meetings among the results",
                     lambda: find(palette, "Release Review") and find(palette, "Design Review: Onboarding"))
            # once in many runs the window manager has put the palette elsewhere: opened again,
            # so that the picture stays the same from run to run
            if settled(palette)[:2] == place or attempt == 2:
                break
            print(f"tour-screenshots: quick search opened at {extents(palette)[:2]}, not at {place}: again")
            key("Escape")
            wait_until_gone("quick search", lambda: window_named(QUICK_SEARCH_TITLE))
        key("End")  # a key restarts the text cursor's blink: it shows for the next half second
        shoot("quick-search", main_window, settle=0.2)
        key("Escape")
        wait_until_gone("quick search", lambda: window_named(QUICK_SEARCH_TITLE))

        # settings, from the window's Edit menu (no status area here)
        menu = wait_for("the window's menu", lambda: find(main_window, "Edit", "menu item"))
        press(menu)
        item = wait_for("Settings...", lambda: find(app_node(), "Settings..."))
        press(item)
        window = wait_for("the settings window", lambda: window_named(SETTINGS_TITLE))
        wait_for("the settings' General page", lambda: find(window, "Hold to Record"))
        shoot("settings", box=settled(window))
        settings_id = wait_for("the settings' X window", lambda: x_window(SETTINGS_TITLE))
        run("xdotool", "windowactivate", "--sync", settings_id)
        key("Escape")  # closes Settings
        wait_until_gone("the settings window", lambda: window_named(SETTINGS_TITLE))

        # the overlay and the bubble float over the desktop, not over the main window's words
        run("xdotool", "windowminimize", "--sync", window_id)
        # the recording overlay: hold the dictation chord (Right Super + Right Alt)
        run("xdotool", "keydown", "Super_R", "keydown", "Alt_R")
        try:
            overlay = wait_for("the recording overlay", lambda: window_named(OVERLAY_TITLE))
            wait_for("the overlay's recording state", lambda: find(overlay, "Recording..."))
            settled(overlay)
            shoot("recording-overlay", box=around(overlay, 40), settle=1.5)
        finally:
            run("xdotool", "keyup", "Alt_R", "keyup", "Super_R")
        # the dictation's end and its message
        wait_until_gone("the dictation", lambda: window_named(OVERLAY_TITLE))

        # the voice chat's bubble: its chord (Right Super + O) starts a spoken request
        key("Super_R+o")
        panel = wait_for("the chat panel", lambda: window_named(CHAT_TITLE))
        bubble = wait_for("the chat bubble", lambda: find_inside(panel, CHAT_TITLE))
        settled(panel)
        shoot("chat-bubble", box=around(bubble, 16), settle=2.0)
        key("Super_R+o")
    finally:
        if app is not None:
            app.terminate()
            try:
                app.wait(timeout=15)
            except subprocess.TimeoutExpired:
                app.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
