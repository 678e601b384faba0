#!/usr/bin/env python3
"""Starts the real veltrix window against service-sim and drives its sign-in
form through the accessibility bus, as a screen reader would.

    signin_e2e.py CASE VELTRIX SERVICE_SIM      (CASE: signin | service-down)

Run inside `dbus-run-session -- xvfb-run -a`. Exit code 77 means skipped
(no display or no accessibility bus on this machine)."""

import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
EMAIL = "owner@alpha.test"
PASSWORD = " pass word "  # the blanks must reach the service
DOWN = "The billing service is down for maintenance until 14:00."


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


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


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    case, veltrix, service_sim = sys.argv[1:]
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run under xvfb-run)")
        return SKIP
    try:
        import pyatspi
    except ImportError:
        print("skipped: python3-pyatspi is not installed")
        return SKIP

    service = ServiceSim(service_sim)
    window = None
    data = tempfile.TemporaryDirectory()
    try:
        service.control("POST", "/accounts", {"email": EMAIL, "password": PASSWORD, "fullName": "Asha Rao",
                                              "firm": "Alpha Traders", "role": "owner"})
        env = dict(os.environ)
        env.update({
            "VELTRIX_API_URL": service.base_url,
            "VELTRIX_DATA_DIR": data.name,
            "VELTRIX_TOKEN_STORE": "memory",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
        })
        window = subprocess.Popen([veltrix], env=env)

        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == window.pid:
                        return app
                except Exception:
                    pass
            return None

        app = wait_for("the window on the accessibility bus", application, 30)

        def named(name, roles):
            return lambda: find(app, lambda n: n.name == name and n.getRole() in roles)

        text_roles = (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY)
        email = wait_for("the Email field", named("Email", text_roles))
        password = wait_for("the Password field", named("Password", text_roles))
        log_in = wait_for("the Log in button", named("Log in", (pyatspi.ROLE_PUSH_BUTTON,)))
        if service.count("me") != 0 or service.count("login") != 0:
            fail("the service was asked something before anyone signed in")

        email.queryEditableText().setTextContents("  " + EMAIL + " ")
        password.queryEditableText().setTextContents(PASSWORD)

        if case == "service-down":
            service.control("POST", "/faults", {
                "endpoint": "login", "kind": "http503", "count": 1,
                "body": json.dumps({"error": {"message": DOWN, "code": "maintenance"}})})

        log_in.queryAction().doAction(0)

        if case == "signin":
            wait_for("the home page", named("Sign out", (pyatspi.ROLE_PUSH_BUTTON,)))
            if service.count("login") != 1:
                fail("expected one sign-in request, saw %d" % service.count("login"))
            # An owner may connect: the controller asks for the linked companies.
            wait_for("the controller to load the companies", lambda: service.count("companies") >= 1)
        else:
            wait_for("the service's sentence", named(DOWN, (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC)))
            wait_for("the Log in button enabled again",
                     lambda: log_in.getState().contains(pyatspi.STATE_ENABLED))
            # And it works: the same form signs in once the service is back.
            log_in.queryAction().doAction(0)
            wait_for("the home page", named("Sign out", (pyatspi.ROLE_PUSH_BUTTON,)))
            if service.count("login") != 2:
                fail("expected two sign-in requests, saw %d" % service.count("login"))
        print("ok: " + case)
        return 0
    finally:
        if window is not None:
            window.terminate()
            try:
                window.wait(timeout=10)
            except subprocess.TimeoutExpired:
                window.kill()
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
