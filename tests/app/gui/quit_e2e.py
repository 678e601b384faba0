#!/usr/bin/env python3
""""Quit" in the tray's menu ends the real veltrix at once, with its window on
screen, and frees the PC's sync lock for the next program.

    quit_e2e.py VELTRIX SERVICE_SIM

On a private X display and D-Bus session with a stand-in system tray (see
resident_e2e.py): sign in, wait until the program holds the sync lock (its
first tick, within half a minute), choose "Quit" in the tray icon's menu the
way a desktop's tray does (com.canonical.dbusmenu), then check that the
process ended with exit code 0 and that another holder takes the lock.

Exit code 77 means skipped (no display, no accessibility bus, no python3-gi)."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

from gui_support import SKIP, ServiceSim, application, arguments_and_bus, fail, named, stop, wait_for

EMAIL = "owner@alpha.test"
PASSWORD = "pass word"
LOCK_NAME = "billing-veltrix.lock"
QUIT_SECONDS = 5.0


def lock_free(path):
    """Can another program take the sync lock now? (It lets go at once.)"""
    try:
        handle = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666)
    except OSError as error:
        fail("the lock file cannot be opened: %s" % error)
    try:
        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(handle)


def held_by(path, pid):
    """Does process pid hold a lock on the file at path? Read from /proc/locks,
    which takes nothing: asking with flock could keep the program from its lock."""
    try:
        inode = os.stat(path).st_ino
    except FileNotFoundError:
        return False
    with open("/proc/locks", encoding="ascii") as locks:
        for line in locks:
            fields = line.split()
            # "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
            if len(fields) >= 6 and fields[1] == "FLOCK" and fields[4] == str(pid) \
                    and fields[5].split(":")[-1] == str(inode):
                return True
    return False


def menu_click(tray, service, label):
    """Chooses the entry of the tray icon's menu with this label, as a tray does."""
    GLib, Gio = tray.GLib, tray.Gio
    menu_path = tray.bus.call_sync(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                                   None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    layout = tray.bus.call_sync(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000,
                                None).unpack()[1]

    def entries(node):
        identifier, properties, children = node
        yield identifier, properties.get("label", "").replace("_", "").replace("&", "")
        for child in children:
            yield from entries(child)

    labels = dict((text, identifier) for identifier, text in entries(layout))
    if label not in labels:
        fail("the tray menu has no %r: %s" % (label, sorted(labels)))
    tray.bus.call_sync(service, menu_path, "com.canonical.dbusmenu", "Event",
                       GLib.Variant("(isvu)", (labels[label], "clicked", GLib.Variant("i", 0), 0)),
                       None, Gio.DBusCallFlags.NONE, 5000, None)


def main():
    (veltrix, service_sim), pyatspi = arguments_and_bus(__doc__, 2)
    try:
        import gi
        gi.require_version("Gio", "2.0")
    except (ImportError, ValueError):
        print("skipped: python3-gi is not installed")
        return SKIP
    from resident_e2e import Tray

    tray = Tray()
    service = ServiceSim(service_sim)
    private = tempfile.mkdtemp(prefix="veltrix-quit-")
    temporary = os.path.join(private, "tmp")
    os.mkdir(temporary)
    lock_path = os.path.join(temporary, LOCK_NAME)
    env = dict(os.environ)
    env.update({
        "VELTRIX_API_URL": service.base_url,
        "VELTRIX_DATA_DIR": os.path.join(private, "data"),
        "VELTRIX_TOKEN_STORE": "memory",
        "XDG_RUNTIME_DIR": private,
        "TMPDIR": temporary,  # the lock file lives here, away from other runs
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "QT_QPA_PLATFORM": "xcb",
    })
    program = None
    try:
        service.control("POST", "/accounts", {"email": EMAIL, "password": PASSWORD, "fullName": "Asha Rao",
                                              "firm": "Alpha Traders", "role": "owner"})
        program = subprocess.Popen([veltrix], env=env)
        app = wait_for("the window on the accessibility bus", lambda: application(pyatspi, program.pid), 30)
        text = (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY)
        push = (pyatspi.ROLE_PUSH_BUTTON,)
        wait_for("the Email field", named(pyatspi, app, "Email", text)).queryEditableText().setTextContents(EMAIL)
        wait_for("the Password field", named(pyatspi, app, "Password", text)).queryEditableText() \
            .setTextContents(PASSWORD)
        wait_for("the Log in button", named(pyatspi, app, "Log in", push)).queryAction().doAction(0)
        wait_for("the home page", named(pyatspi, app, "Sign out", push), 30)
        item = wait_for("the icon in the tray", lambda: tray.item_of(program.pid), 10)
        frame = wait_for("the window", lambda: app.getChildAtIndex(0) if app.childCount == 1 else None)
        if not frame.getState().contains(pyatspi.STATE_SHOWING):
            fail("the window is not on screen: the case tests nothing")

        wait_for("the program to hold the sync lock", lambda: held_by(lock_path, program.pid), 45)
        if lock_free(lock_path):
            fail("another holder took the lock while the program held it: the check tests nothing")

        started = time.monotonic()
        menu_click(tray, item, "Quit")
        try:
            code = program.wait(timeout=QUIT_SECONDS)
        except Exception:
            fail("the program still runs %.0f s after Quit (window shown: %s)"
                 % (QUIT_SECONDS, frame.getState().contains(pyatspi.STATE_SHOWING)))
        print("quit: exit code %d after %.2f s" % (code, time.monotonic() - started))
        if code != 0:
            fail("Quit ended the program with exit code %d" % code)
        if not lock_free(lock_path):
            fail("the sync lock is still held after Quit")
        print("ok: quit")
        return 0
    finally:
        stop(program)
        service.stop()
        tray.loop.quit()
        shutil.rmtree(private, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
