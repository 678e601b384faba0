#!/usr/bin/env bash
# The Debian package as a user gets it: `cpack -G DEB` from the build folder,
# unpacked with dpkg-deb -x into a temporary folder (nothing is installed on
# this machine), then /usr/bin/veltrix from there is started on a display of
# its own and must draw its first frame and end cleanly.
# Usage: deb_package_test.sh BUILD_DIR
set -euo pipefail
build=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb: ${debs[*]}"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = veltrix ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "no dependency on Qt Widgets"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/lib/veltrix/veltrix usr/lib/veltrix/libveltrix_engine.so usr/lib/veltrix/data/app.so \
            usr/share/applications/veltrix.desktop usr/share/icons/hicolor/scalable/apps/veltrix.svg; do
    [ -f "$root/$file" ] || fail "missing $file"
done
[ "$(readlink "$root/usr/bin/veltrix")" = ../lib/veltrix/veltrix ] || fail "usr/bin/veltrix is no relative link"
grep -qx 'Exec=veltrix' "$root/usr/share/applications/veltrix.desktop" || fail "desktop entry's Exec"
grep -qx 'Icon=veltrix' "$root/usr/share/applications/veltrix.desktop" || fail "desktop entry's Icon"
# The unpacked program must use the unpacked engine, not the build tree's.
readelf -d "$root/usr/lib/veltrix/veltrix" | grep -q 'R.*PATH.*\[\$ORIGIN\]' || fail "program's library path"

# A private home and the in-memory token store: nothing of this machine's
# user is read or written, and no credential store is needed.
mkdir -p "$work/home"
status=0
(cd / && HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" VELTRIX_DATA_DIR="$work/home/data" \
    VELTRIX_TOKEN_STORE=memory timeout 60 "$root/usr/bin/veltrix" --smoke-test \
    >"$work/out.txt" 2>"$work/err.txt") || status=$?
[ "$status" -eq 0 ] || fail "exit code $status; stderr: $(cat "$work/err.txt")"
grep -qx "first frame" "$work/out.txt" || fail "no first frame; stdout: $(cat "$work/out.txt")"
echo "package $(basename "$deb") unpacked and started"
