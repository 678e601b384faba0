#!/usr/bin/env bash
# One version everywhere: what the build was configured with (the top-level
# project's version) is what `veltrix --version` and `veltrixctl --version`
# print and what vcpkg.json (the Windows build's manifest, which cannot be
# generated) says. The Windows version block, the installer and the .deb are
# checked by their own tests against the same number.
# Usage: version_test.sh VERSION VCPKG_JSON VELTRIX VELTRIXCTL
set -euo pipefail
version=$1 manifest=$2 veltrix=$3 veltrixctl=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the build's version '$version' is not MAJOR.MINOR.PATCH"
said=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version-string"])' "$manifest")
[ "$said" = "$version" ] || fail "vcpkg.json says $said, the project $version: change its \"version-string\""
[ "$("$veltrix" --version)" = "veltrix $version" ] || fail "veltrix --version printed: $("$veltrix" --version)"
[ "$("$veltrixctl" --version)" = "veltrixctl $version" ] || fail "veltrixctl --version printed: $("$veltrixctl" --version)"
echo "version $version everywhere"
