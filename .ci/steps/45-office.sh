#!/bin/sh
# grelm-form everywhere grelm is built: the static programs for aarch64 and armhf under qemu-user,
# the libc++ build, and the Windows program under wine each turn the sample forms into the same
# JSON and CSV, byte for byte, as the x86_64 build. It reuses the builds of the earlier steps
# (20-release, 30-libcxx, 40-windows), which also run its tests and check the packages carry it.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample forms, in a directory walk and named one by one; one of them through standard input.
forms_json() {  # the command that runs grelm-form
  (cd "$root/tests/data" && "$@" json forms golden && "$@" json --ndjson - < forms/vendor.FRM &&
    "$@" csv --spreadsheet golden/restarts.frm forms)
}
for program in build/grelm-form build-cross-aarch64/grelm-form build-cross-armhf/grelm-form \
    build-libcxx/grelm-form build-windows/grelm-form.exe; do
  [ -x "$program" ] || { echo "no $program: the earlier steps build it" >&2; exit 1; }
done

forms_json "$root/build/grelm-form" > "$work/x86_64.json"
forms_json qemu-aarch64 "$root/build-cross-aarch64/grelm-form" > "$work/aarch64.json"
forms_json qemu-arm "$root/build-cross-armhf/grelm-form" > "$work/armhf.json"
forms_json "$root/build-libcxx/grelm-form" > "$work/libcxx.json"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
wine cmd /c exit >/dev/null 2>&1 || true
forms_json wine "$root/build-windows/grelm-form.exe" > "$work/windows.json"
for build in aarch64 armhf libcxx windows; do
  cmp "$work/x86_64.json" "$work/$build.json"
  echo "$build: grelm-form gives the same JSON and CSV as x86_64"
done
