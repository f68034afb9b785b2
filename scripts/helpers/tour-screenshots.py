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
LIMIT = 60.0
SCREEN = tuple(int(v) for v in os.environ.get("HEADLESS_SCREEN", "1440x960x24").split("x")[:2])  # seconds for anything to appear; a met wait returns at once

NOTES = {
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
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    raise SystemExit(f"tour-screenshots: {what} did not appear within {limit:.0f} s")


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
    for window in windows():
        if window is not None and window.get_name() == title and window.get_state_set().contains(Atspi.StateType.SHOWING):
            return window
    return None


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


def untitled_window(besides):
    """A shown window of the app other than `besides` and without a title (the overlay)."""
    for window in windows():
        if window is None or window.get_name() or not window.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        x, y, width, height = extents(window)
        if width > 0 and height > 0:
            return window
    return None


def around(node, margin):
    """The node's rectangle with a margin of the screen around it, kept on the screen."""
    x, y, width, height = extents(node)
    left, top = max(0, x - margin), max(0, y - margin)
    right, bottom = min(SCREEN[0], x + width + margin), min(SCREEN[1], y + height + margin)
    return left, top, right - left, bottom - top


def press(node):
    action = node.get_action_iface()
    if action is None or action.get_n_actions() == 0:
        raise SystemExit(f"tour-screenshots: {node.get_name()} cannot be pressed")
    action.do_action(0)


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
        app = subprocess.Popen([APP], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        main_window = wait_for("the main window", lambda: window_named("Vornt Saffel"))
        time.sleep(3)  # the archive's first listing
        # a meeting: quick search finds it and opens it in a tab
        key("ctrl+k")
        wait_for("quick search", lambda: find(app_node(), "Search", None) or True)
        time.sleep(1)
        type_text("product sync")
        time.sleep(1.5)
        shoot("quick-search", main_window)
        key("Return")
        time.sleep(2)
        shoot("main-window", main_window)

        # settings, from the window's Edit menu (no status area here)
        menu = wait_for("the window's menu", lambda: find(main_window, "Edit", "menu item"))
        press(menu)
        item = wait_for("Settings...", lambda: find(app_node(), "Settings..."))
        press(item)
        window = wait_for("the settings window", lambda: window_named("Vornt Saffel Settings"))
        shoot("settings", window)

        # the recording overlay: hold the dictation chord (Right Super + Right Alt)
        run("xdotool", "keydown", "Super_R", "keydown", "Alt_R")
        try:
            overlay = wait_for("the recording overlay", lambda: untitled_window(main_window))
            shoot("recording-overlay", box=around(overlay, 40), settle=1.5)
        finally:
            run("xdotool", "keyup", "Alt_R", "keyup", "Super_R")
        time.sleep(6)  # the dictation's end and its message

        # the voice chat's bubble: its chord (Right Super + O) starts a spoken request
        key("Super_R+o")
        panel = wait_for("the chat bubble", lambda: window_named("Zazovor Orevuzo"))
        x, y, width, _ = around(panel, 16)
        shoot("chat-bubble", box=(x, y, width, 150), settle=2.0)  # the bubble at the panel's top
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
