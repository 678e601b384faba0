#!/bin/sh
# Runs the home screen's end-to-end test on a private X display (Xvfb), with a
# private home, temporary folder (so the PC-wide sync lock of a connector
# running on this machine is not in the way) and, when there is one, D-Bus
# session. Arguments: the test program, then its own arguments.
# Exit code 77: skipped, the machine has no Xvfb.
command -v xvfb-run >/dev/null 2>&1 || { echo "skipped: xvfb-run is not installed (scripts/install-deps installs xvfb)"; exit 77; }
command -v Xvfb >/dev/null 2>&1 || { echo "skipped: Xvfb is not installed (scripts/install-deps installs xvfb)"; exit 77; }
private=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-e2e.XXXXXX")
trap 'rm -rf "$private"' EXIT
mkdir -p "$private/home" "$private/tmp" "$private/run"
chmod 700 "$private/run"
export HOME="$private/home" TMPDIR="$private/tmp" XDG_RUNTIME_DIR="$private/run" QT_QPA_PLATFORM=xcb
unset DISPLAY WAYLAND_DISPLAY
set -- xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
if command -v dbus-run-session >/dev/null 2>&1; then
    set -- dbus-run-session -- "$@"
fi
"$@"
