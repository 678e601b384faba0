#!/bin/sh
# Runs one end-to-end test of the real window on a private X display and D-Bus
# session (the accessibility bus is started on demand inside it), with a
# private HOME.
#     run_gui_test.sh SCRIPT.py ARGUMENT...
# Exit code 77: skipped, the machine has no Xvfb or no D-Bus.
command -v xvfb-run >/dev/null 2>&1 || { echo "skipped: xvfb-run is not installed"; exit 77; }
command -v dbus-run-session >/dev/null 2>&1 || { echo "skipped: dbus-run-session is not installed"; exit 77; }
# The system's Python: python3-pyatspi is a Debian package (a python3 earlier on
# PATH, such as a pyenv one, does not see it).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
script=$1
shift
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$python" "$(dirname "$0")/$script" "$@"
