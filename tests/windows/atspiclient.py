"""What the AT-SPI clients beside accessibility.sh share: the program found on
the accessibility bus, events let in, waits, keys typed with xdotool, and the
failures gathered to be told at the end."""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []


def check(what, ok, seen=None):
    if not ok:
        failures.append(what if seen is None else f"{what} (saw {seen!r})")


def finish(passed):
    """Ends the client: every failure told, or what passed."""
    if failures:
        for failure in failures:
            print("FAIL:", failure, file=sys.stderr)
        sys.exit(1)
    print(passed)


def pump(seconds=0.0):
    """Lets events queued for this process arrive, for at least `seconds`."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, probe, timeout=10.0):
    end = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() >= end:
            for failure in failures:
                print("FAIL:", failure, file=sys.stderr)
            sys.exit(f"timed out waiting for {what}")
        pump(0.1)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True)


def find(root, role, name):
    """The first object below `root` with this role and name."""
    matches = pyatspi.findAllDescendants(
        root, lambda a: a.getRole() == role and a.name == name)
    return matches[0] if matches else None


def states(accessible):
    return set(accessible.getState().getStates())


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def focus_window(title):
    """No window manager runs here, so a window is given the keyboard itself."""
    xdotool("search", "--name", f"^{title}$", "windowfocus", "--sync")


def windows_shown(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                            str(pid)], capture_output=True, text=True)
    return len(found.stdout.split())


def menu(pid, app, title, *keys):
    """Clicks a menu's title in the menu bar, as openThroughDialog does; the
    keys go to the menu once it is on screen (none of its items chosen yet).
    A click the window missed while it took the focus is made again."""
    item = wait_for(f"the {title} menu",
                    lambda: find(app, pyatspi.ROLE_MENU_ITEM, title))
    x, y, width, height = item.queryComponent().getExtents(
        pyatspi.DESKTOP_COORDS)
    for attempt in range(3):
        xdotool("mousemove", str(x + width // 2), str(y + height // 2),
                "click", "1")
        end = time.monotonic() + 3
        while windows_shown(pid) < 2 and time.monotonic() < end:
            pump(0.1)
        if windows_shown(pid) >= 2:
            break
    else:
        sys.exit(f"the {title} menu did not open")
    time.sleep(0.2)
    xdotool("key", *keys)
