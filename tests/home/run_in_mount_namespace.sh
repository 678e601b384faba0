#!/bin/sh
# Runs a test in a private mount namespace (a user namespace too, unless root),
# where it may mount a small tmpfs of its own and fill it; nothing outside sees
# that mount. Where the system allows no such namespace the test runs as it is
# and reports itself skipped.
#   run_in_mount_namespace.sh <test binary> [arguments]
if command -v unshare >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
        exec unshare -m "$@"
    fi
    if unshare -rm true 2>/dev/null; then
        exec unshare -rm "$@"
    fi
fi
exec "$@"
