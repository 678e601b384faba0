#!/usr/bin/env bash
# veltrix, the Linux host, started as a user starts it (under a display), with
# application code of the tests' own as data/app.so beside it: it shows its
# window only after the first frame (never with --background), passes the
# arguments on in order, prints the build's version without starting the
# engine, and when the engine cannot start it ends with exit code 1 and one
# line.
# Usage: linux_host_test.sh HOST TEST_APP NO_ENTRY_APP VERSION
set -euo pipefail
host=$1 app=$2 no_entry=$3 version=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-host-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

install_host() {
    rm -rf "$work/lib"
    mkdir -p "$work/lib/veltrix/data" "$work/bin"
    cp "$host" "$work/lib/veltrix/veltrix"
    ln -sfn ../lib/veltrix/veltrix "$work/bin/veltrix" # as /usr/bin/veltrix is
}

# run NAME ARGS...: runs the host from an unrelated folder through the link.
run() {
    local name=$1
    shift
    rm -f "$work/app.log"
    status=0
    (cd / && VELTRIX_TEST_APP_LOG="$work/app.log" timeout 60 "$work/bin/veltrix" "$@" \
        >"$work/$name.out" 2>"$work/$name.err") || status=$?
    touch "$work/app.log"
}

echo "== starts, first frame, arguments"
install_host
cp "$app" "$work/lib/veltrix/data/app.so"
run start --smoke-test "Śrī Gaṇeśa Traders ₹" "" "two words"
[ "$status" -eq 0 ] || fail "exit code $status; stderr: $(cat "$work/start.err")"
grep -qx "first frame" "$work/start.out" || fail "no first frame on screen"
expected=$'argc 4\narg --smoke-test\narg Śrī Gaṇeśa Traders ₹\narg \narg two words\nargv_terminated 1\nqapp 1'
[ "$(head -n 7 "$work/app.log")" = "$expected" ] || fail "arguments as received: $(head -n 7 "$work/app.log")"
[ "$(grep -m1 '^paint' "$work/app.log")" = "paint visible=0" ] ||
    fail "the window was on screen before the application had drawn"
grep -qx "paint visible=1" "$work/app.log" || fail "never painted on screen"
[ "$(tail -n 1 "$work/app.log")" = "unloaded qapp=0" ] || fail "not unloaded last: $(tail -n 3 "$work/app.log")"

echo "== --background: drawn, never shown"
run background --background --quit-after-paint
[ "$status" -eq 0 ] || fail "background: exit code $status; stderr: $(cat "$work/background.err")"
grep -qx "arg --background" "$work/app.log" || fail "background: --background did not reach the application"
grep -qx "paint visible=0" "$work/app.log" || fail "background: the first frame was never drawn"
! grep -qx "shown" "$work/app.log" || fail "background: the window was shown"

echo "== --version, without the engine"
(cd / && DISPLAY= QT_QPA_PLATFORM= VELTRIX_TEST_APP_LOG="$work/version.log" timeout 10 "$work/bin/veltrix" --version \
    >"$work/version.out" 2>"$work/version.err") || fail "--version: exit code $?"
[ "$(cat "$work/version.out")" = "veltrix $version" ] || fail "--version printed: $(cat "$work/version.out")"
[ ! -s "$work/version.err" ] && [ ! -e "$work/version.log" ] || fail "--version started the engine"

failure() {
    local name=$1
    shift
    run "$name" "$@"
    [ "$status" -eq 1 ] || fail "$name: exit code $status, expected 1"
    [ "$(cat "$work/$name.err")" = "Failed to create view controller." ] ||
        fail "$name: standard error was: $(cat "$work/$name.err")"
    [ "$(wc -l <"$work/$name.err")" -eq 1 ] || fail "$name: not exactly one line"
    [ ! -s "$work/$name.out" ] || fail "$name: wrote on standard output"
    ! grep -q "paint visible=1" "$work/app.log" || fail "$name: a window was shown"
}

echo "== no data/app.so"
install_host
failure missing --smoke-test

echo "== data/app.so is no library"
echo "not a library" >"$work/lib/veltrix/data/app.so"
failure garbage --smoke-test

echo "== data/app.so without the entry"
cp "$no_entry" "$work/lib/veltrix/data/app.so"
failure no_entry --smoke-test

echo "== the entry refuses to start"
cp "$app" "$work/lib/veltrix/data/app.so"
failure refused --refuse-start

echo "== app.so elsewhere on the library search path is never taken"
install_host
mkdir -p "$work/elsewhere"
cp "$app" "$work/elsewhere/app.so"
LD_LIBRARY_PATH="$work/elsewhere" failure search_path --smoke-test

echo "all passed"
