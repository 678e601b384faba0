#!/usr/bin/env python3
"""The real veltrix as a program that runs all day, on a private X display
and D-Bus session, with a stand-in system tray (a StatusNotifierWatcher on
the session bus, which is what Qt's tray icon talks to) and a private
credential store (gnome-keyring), driven through the accessibility bus.

    resident_e2e.py VELTRIX SERVICE_SIM VERSION

1. `veltrix --background` with nobody signed in shows its window: the sign-in
   screen needs the user. Signing in puts the icon in the tray, with the
   version in its tooltip, and writes the autostart entry.
2. The program is killed; what it left behind (lock file, socket) does not
   stop the next `veltrix --background`, which restores the session and shows
   no window, only the tray icon.
3. A second `veltrix` ends with exit code 0 within 2 seconds, and the first
   one's window comes to the front; a second `veltrix --background` leaves
   the window as it is.
4. `veltrix --quit` ends the running program with exit code 0; with nothing
   running it starts nothing and ends with 0.

Run inside `dbus-run-session -- xvfb-run -a` with a private HOME. Exit code 77
means skipped (no display, no accessibility bus or no gnome-keyring)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from gui_support import SKIP, ServiceSim, application, arguments_and_bus, fail, named, stop, wait_for

EMAIL = "owner@alpha.test"
PASSWORD = "pass word"
SECOND_LAUNCH_SECONDS = 2.0

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


class Tray:
    """A system tray as far as Qt can tell: it takes the registrations of
    tray icons and can read what an icon shows."""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        self.items = []  # (sender's bus name, the item's service name)
        self.lock = threading.Lock()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self._call, self._property, None)
        owned = threading.Event()
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: owned.set(), lambda *_: fail("the tray's name is taken"))
        self.loop = GLib.MainLoop()
        threading.Thread(target=self.loop.run, daemon=True).start()
        if not owned.wait(10):
            fail("the stand-in tray did not get its name on the session bus")

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            with self.lock:
                self.items.append((sender, parameters.unpack()[0]))
        invocation.return_value(None)

    def _property(self, connection, sender, path, interface, name):
        GLib = self.GLib
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        with self.lock:
            return GLib.Variant("as", [service for _, service in self.items])

    def pid_of(self, bus_name):
        answer = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", self.GLib.Variant("(s)", (bus_name,)),
                                    None, self.Gio.DBusCallFlags.NONE, 5000, None)
        return answer.unpack()[0]

    def item_of(self, pid):
        """The service name of the tray icon that the process pid registered, or None."""
        with self.lock:
            items = list(self.items)
        for sender, service in items:
            try:
                if self.pid_of(sender) == pid:
                    return service
            except Exception:  # that program has gone
                pass
        return None

    def tooltip(self, service):
        answer = self.bus.call_sync(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                    self.GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "ToolTip")),
                                    None, self.Gio.DBusCallFlags.NONE, 5000, None)
        # (icon name, icon pixmaps, title, description)
        return answer.unpack()[0][2]


def start_keyring(home):
    """An unlocked credential store of our own on this session bus."""
    daemon = shutil.which("gnome-keyring-daemon")
    if not daemon:
        return False
    started = subprocess.run([daemon, "--unlock", "--components=secrets"], input=b"test", capture_output=True,
                             env=dict(os.environ, HOME=home), timeout=30)
    return started.returncode == 0


def main():
    (veltrix, service_sim, version), pyatspi = arguments_and_bus(__doc__, 3)
    try:
        import gi
        gi.require_version("Gio", "2.0")
    except (ImportError, ValueError):
        print("skipped: python3-gi is not installed")
        return SKIP
    home = os.environ["HOME"]
    if not start_keyring(home):
        print("skipped: gnome-keyring could not be started")
        return SKIP

    tray = Tray()
    service = ServiceSim(service_sim)
    runtime = tempfile.mkdtemp(prefix="veltrix-runtime-")
    env = dict(os.environ)
    # The user's own preferences folder, in the private HOME: only a program
    # on it keeps the autostart entry.
    env.pop("VELTRIX_DATA_DIR", None)
    env.update({
        "VELTRIX_API_URL": service.base_url,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "QT_QPA_PLATFORM": "xcb",
    })
    env.pop("VELTRIX_TOKEN_STORE", None)  # the keyring: the session outlives the program
    autostart = os.path.join(home, ".config", "autostart", "veltrix.desktop")
    first = None
    try:
        service.control("POST", "/accounts", {"email": EMAIL, "password": PASSWORD, "fullName": "Asha Rao",
                                              "firm": "Alpha Traders", "role": "owner"})
        push = (pyatspi.ROLE_PUSH_BUTTON,)

        def frame_of(app):
            # The window: the application's one top-level node (untitled
            # until it is first shown).
            return lambda: app.getChildAtIndex(0) if app.childCount == 1 else None

        def showing(frame):
            return frame.getState().contains(pyatspi.STATE_SHOWING)

        # 1. Nobody signed in: --background shows the sign-in screen all the same.
        first = subprocess.Popen([veltrix, "--background"], env=env)
        app = wait_for("the window on the accessibility bus", lambda: application(pyatspi, first.pid), 30)
        log_in = wait_for("the Log in button", named(pyatspi, app, "Log in", push))
        frame = wait_for("the window", frame_of(app))
        wait_for("the sign-in screen on screen", lambda: showing(frame), 10)
        text = (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY)
        wait_for("the Email field", named(pyatspi, app, "Email", text)).queryEditableText().setTextContents(EMAIL)
        wait_for("the Password field", named(pyatspi, app, "Password", text)).queryEditableText() \
            .setTextContents(PASSWORD)
        log_in.queryAction().doAction(0)
        wait_for("the home page", named(pyatspi, app, "Sign out", push))
        item = wait_for("the icon in the tray", lambda: tray.item_of(first.pid), 10)
        tip = tray.tooltip(item)
        if not tip.startswith("Veltrix %s" % version):
            fail("the tray icon's tooltip does not start with the version %s: %r" % (version, tip))
        wait_for("the autostart entry", lambda: os.path.exists(autostart), 10)
        with open(autostart, encoding="utf-8") as entry:
            if "\nExec=%s --background\n" % os.path.realpath(veltrix) not in entry.read():
                fail("the autostart entry does not start this program with --background")

        # 2. A crash leaves the lock and the socket; the next start in the background shows only the tray.
        first.send_signal(signal.SIGKILL)
        first.wait(timeout=10)
        if not [name for name in os.listdir(runtime) if name.endswith(".lock")]:
            fail("the killed program left no lock file: the case tests nothing")
        first = subprocess.Popen([veltrix, "--background"], env=env)
        app = wait_for("the window on the accessibility bus", lambda: application(pyatspi, first.pid), 30)
        wait_for("the home page of the restored session", named(pyatspi, app, "Sign out", push), 30)
        wait_for("the icon in the tray", lambda: tray.item_of(first.pid), 10)
        frame = wait_for("the window", frame_of(app))
        time.sleep(1)
        if showing(frame):
            fail("--background with a signed-in user and a tray showed the window")

        # 3. A second launch brings the window to the front and ends.
        quiet = dict(env)
        for name in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"):
            quiet.pop(name)
        started = time.monotonic()
        second = subprocess.run([veltrix, "--background"], env=quiet, capture_output=True, timeout=30)
        if second.returncode != 0:
            fail("a second veltrix --background ended with %d: %s" % (second.returncode, second.stderr))
        time.sleep(1)
        if showing(frame):
            fail("a second launch with --background showed the window")
        started = time.monotonic()
        second = subprocess.run([veltrix], env=quiet, capture_output=True, timeout=30)
        took = time.monotonic() - started
        print("second launch: exit code %d after %.2f s" % (second.returncode, took))
        if second.returncode != 0:
            fail("a second veltrix ended with %d: %s" % (second.returncode, second.stderr))
        if took > SECOND_LAUNCH_SECONDS:
            fail("a second veltrix took %.2f s to end" % took)
        if first.poll() is not None:
            fail("the first program ended")
        wait_for("the first window on screen", lambda: showing(frame), 10)
        wait_for("the first window active", lambda: frame.getState().contains(pyatspi.STATE_ACTIVE), 10)

        # 4. `veltrix --quit` (what the Windows installer runs before it replaces
        # the files) ends the running program as the tray's Quit does.
        ask = subprocess.run([veltrix, "--quit"], env=quiet, capture_output=True, timeout=30)
        if ask.returncode != 0:
            fail("veltrix --quit ended with %d: %s" % (ask.returncode, ask.stderr))
        try:
            code = first.wait(20)
        except subprocess.TimeoutExpired:
            fail("veltrix --quit did not end the running program")
        if code != 0:
            fail("the program asked to quit ended with %d" % code)
        first = None
        # With nothing running, --quit starts nothing.
        alone = subprocess.run([veltrix, "--quit"], env=quiet, capture_output=True, timeout=30)
        if alone.returncode != 0:
            fail("veltrix --quit with nothing running ended with %d" % alone.returncode)
        print("ok: resident")
        return 0
    except SystemExit:
        if first is not None and "app" in locals() and app is not None:
            try:
                print("the application's nodes: %s" % [(app.getChildAtIndex(i).getRoleName(),
                                                        app.getChildAtIndex(i).name) for i in range(app.childCount)],
                      file=sys.stderr)
            except Exception:
                pass
        raise
    finally:
        stop(first)
        service.stop()
        tray.loop.quit()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
