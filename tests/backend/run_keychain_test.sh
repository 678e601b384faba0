#!/bin/sh
# Runs the credential-store tests against a private Secret Service: a fresh HOME,
# a private D-Bus session and a gnome-keyring unlocked with a throwaway password.
# First, without any session bus, the store must fail cleanly. The user's own
# keyring is never touched. Without dbus-run-session or gnome-keyring the tests
# report themselves skipped.
#   run_keychain_test.sh <test binary>
set -eu
binary="$1"

home=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-keychain.XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY # no X11 autolaunch of a bus

# Phase 1: no session bus at all (an address where nothing listens).
DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" VELTRIX_KEYCHAIN_PHASE=unavailable \
    "$binary" --gtest_filter='KeychainUnavailable.*'

# Phase 2: a private bus with an unlocked keyring.
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    VELTRIX_KEYCHAIN_PHASE=none "$binary" --gtest_filter='KeychainTokenStore.*'
    exit $?
fi
dbus-run-session -- sh -c '
    phase=none
    if printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
        phase=available
    fi
    VELTRIX_KEYCHAIN_PHASE=$phase exec "$0" --gtest_filter="KeychainTokenStore.*"
' "$binary"
