#!/usr/bin/env bash
# The Debian package as a user gets it: `cpack -G DEB` from the build folder,
# checked by lintian (no errors) and unpacked with dpkg-deb -x into a temporary
# folder (nothing is installed on this machine); its desktop entry passes
# desktop-file-validate, it carries the icon at every size, the copyright file
# and the changelog; then /usr/bin/veltrix from there prints the build's
# version, and started on a display of its own draws its first frame and ends
# cleanly.
# Usage: deb_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb: ${debs[*]}"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = veltrix ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version-1"
depends=$(dpkg-deb -f "$deb" Depends)
needed=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for package in libc6 libstdc++6 libqt6widgets6 libqt6network6; do
    grep -qxF "$package" <<<"$needed" || fail "no dependency on $package: $depends"
done

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
# Errors fail; warnings and the rest are printed for whoever looks.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt" >&2; fail "lintian reports errors"; }
cat "$work/lintian.txt"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/lib/veltrix/veltrix usr/lib/veltrix/libveltrix_engine.so usr/lib/veltrix/data/app.so \
            usr/share/applications/veltrix.desktop usr/share/icons/hicolor/scalable/apps/veltrix.svg \
            usr/share/doc/veltrix/copyright usr/share/doc/veltrix/changelog.Debian.gz; do
    [ -f "$root/$file" ] || fail "missing $file"
done
for size in 16 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/veltrix.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    # The PNG header's width and height, big-endian at bytes 16 and 20.
    [ "$(python3 -c 'import struct, sys; print(*struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:]))' \
         "$png")" = "$size $size" ] || fail "the ${size}x${size} icon has another size"
done
zcat "$root/usr/share/doc/veltrix/changelog.Debian.gz" | head -n 1 | grep -q "^veltrix ($version-1) " ||
    fail "the changelog's last entry is not $version-1"
for binary in usr/lib/veltrix/veltrix usr/lib/veltrix/libveltrix_engine.so usr/lib/veltrix/data/app.so; do
    ! readelf -S "$root/$binary" | grep -q '\.debug_info\|\.symtab' || fail "$binary is not stripped"
done
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed (desktop-file-utils)"
desktop-file-validate "$root/usr/share/applications/veltrix.desktop" || fail "the desktop entry is not valid"
[ "$(readlink "$root/usr/bin/veltrix")" = ../lib/veltrix/veltrix ] || fail "usr/bin/veltrix is no relative link"
grep -qx 'Exec=veltrix' "$root/usr/share/applications/veltrix.desktop" || fail "desktop entry's Exec"
grep -qx 'Icon=veltrix' "$root/usr/share/applications/veltrix.desktop" || fail "desktop entry's Icon"
# The unpacked program must use the unpacked engine, not the build tree's.
readelf -d "$root/usr/lib/veltrix/veltrix" | grep -q 'R.*PATH.*\[\$ORIGIN\]' || fail "program's library path"

[ "$("$root/usr/bin/veltrix" --version)" = "veltrix $version" ] || fail "veltrix --version"

# A private home and the in-memory token store: nothing of this machine's
# user is read or written, and no credential store is needed.
mkdir -p "$work/home"
status=0
(cd / && HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/home" \
    VELTRIX_DATA_DIR="$work/home/data" VELTRIX_TOKEN_STORE=memory timeout 60 "$root/usr/bin/veltrix" --smoke-test \
    >"$work/out.txt" 2>"$work/err.txt") || status=$?
[ "$status" -eq 0 ] || fail "exit code $status; stderr: $(cat "$work/err.txt")"
grep -qx "first frame" "$work/out.txt" || fail "no first frame; stdout: $(cat "$work/out.txt")"
echo "package $(basename "$deb") unpacked and started"
