"""What the end-to-end tests of the real window share: waiting, the stand-in
service as a process of its own, and finding the window's parts on the
accessibility bus."""

import json
import os
import subprocess
import sys
import time
import urllib.request

SKIP = 77


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def arguments_and_bus(usage, count):
    """The script's count arguments and the pyatspi module; ends the script
    with 2 on wrong usage, or as skipped without a display or pyatspi."""
    if len(sys.argv) != count + 1:
        print(usage, file=sys.stderr)
        sys.exit(2)
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run under xvfb-run)")
        sys.exit(SKIP)
    try:
        import pyatspi
    except ImportError:
        print("skipped: python3-pyatspi is not installed")
        sys.exit(SKIP)
    return sys.argv[1:], pyatspi


def wait_for(what, predicate, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class ServiceSim:
    def __init__(self, binary):
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--control-port", "0", "--pbkdf2-iterations", "1000"],
            stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        # "service-sim: service on http://127.0.0.1:P/api/v1, control on http://127.0.0.1:C/control"
        words = first.replace(",", "").split()
        self.base_url = words[words.index("service") + 2]
        self.control_url = words[words.index("control") + 2]

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.control_url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.loads(answer.read() or b"null")

    def count(self, endpoint):
        return self.control("GET", "/requests").get(endpoint, 0)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def find(node, predicate, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if predicate(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), predicate, depth + 1)
            if found is not None:
                return found
    except Exception:  # a node that went away while we walked
        return None
    return None


def application(pyatspi, pid):
    """The accessible application of the process pid, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def named(pyatspi, app, name, roles):
    """A function that finds the first node of app with this name and one of these roles."""
    return lambda: find(app, lambda n: n.name == name and n.getRole() in roles)


def stop(process):
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
