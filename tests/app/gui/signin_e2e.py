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

from gui_support import ServiceSim, application, arguments_and_bus, fail, named, stop, wait_for

EMAIL = "owner@alpha.test"
PASSWORD = " pass word "  # the blanks must reach the service
DOWN = "The billing service is down for maintenance until 14:00."


def main():
    (case, veltrix, service_sim), pyatspi = arguments_and_bus(__doc__, 3)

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
        app = wait_for("the window on the accessibility bus", lambda: application(pyatspi, window.pid), 30)

        text_roles = (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY)
        email = wait_for("the Email field", named(pyatspi, app, "Email", text_roles))
        password = wait_for("the Password field", named(pyatspi, app, "Password", text_roles))
        log_in = wait_for("the Log in button", named(pyatspi, app, "Log in", (pyatspi.ROLE_PUSH_BUTTON,)))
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
            wait_for("the home page", named(pyatspi, app, "Sign out", (pyatspi.ROLE_PUSH_BUTTON,)))
            if service.count("login") != 1:
                fail("expected one sign-in request, saw %d" % service.count("login"))
            # An owner may connect: the controller asks for the linked companies.
            wait_for("the controller to load the companies", lambda: service.count("companies") >= 1)
        else:
            wait_for("the service's sentence", named(pyatspi, app, DOWN, (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC)))
            wait_for("the Log in button enabled again",
                     lambda: log_in.getState().contains(pyatspi.STATE_ENABLED))
            # And it works: the same form signs in once the service is back.
            log_in.queryAction().doAction(0)
            wait_for("the home page", named(pyatspi, app, "Sign out", (pyatspi.ROLE_PUSH_BUTTON,)))
            if service.count("login") != 2:
                fail("expected two sign-in requests, saw %d" % service.count("login"))
        print("ok: " + case)
        return 0
    finally:
        stop(window)
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
