#!/bin/sh
# Every artifact of a release, in OUTDIR (outside the source tree), with their SHA256SUMS:
#   the static program's tarballs for x86_64, aarch64 and armhf, the .deb, the Windows zip and the
#   source package, and an SPDX document naming each artifact's programs and what is linked in.
# Usage: tools/release.sh [--snapshot] [--sign KEYID] OUTDIR
# Only a committed tree whose CHANGELOG.md dates the project's version, with nothing under
# "## Unreleased", is a release (cmake/GrelmVersion.cmake); --snapshot makes the same artifacts
# from any other committed tree, under its development version <next>~dev+g<commit>. --sign
# signs SHA256SUMS with gpg's key KEYID (SHA256SUMS.asc).
# Each is built with its CMake preset, in the preset's build directory of this source tree; the
# packages' file times come from SOURCE_DATE_EPOCH, else the last commit (cmake/cpack_project.cmake.in),
# so two source trees of one commit give the same bytes, whatever the umask, time zone or user.
# Needs what .ci/packages.sh installs.
set -e
usage() {
  echo "usage: $0 [--snapshot] [--sign KEYID] OUTDIR" >&2
  exit 2
}
snapshot=false
key=
while [ $# -gt 0 ]; do
  case $1 in
    --snapshot) snapshot=true; shift ;;
    --sign) [ $# -ge 2 ] || usage; key=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
source_dir=$(cd "$(dirname "$0")/.." && pwd -P)
# The source package is what git tracks: a release is made from a git checkout.
top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null || true)
if [ -z "$top" ] || [ "$(cd "$top" && pwd -P)" != "$source_dir" ]; then
  echo "release: $source_dir is not a git checkout" >&2
  exit 2
fi
# What is released is the commit: a changed or new file would go into some artifacts under the
# commit's name.
if [ -n "$(git -C "$source_dir" status --porcelain)" ]; then
  echo "release: the work tree has uncommitted changes (git status): commit or stash them first" >&2
  exit 2
fi
named=$(cmake -DSOURCE_DIR="$source_dir" -P "$source_dir/cmake/GrelmVersion.cmake") || exit 2
version=${named% *}
kind=${named#* }
if [ "$kind" != release ] && [ "$snapshot" = false ]; then
  echo "release: $version is not a release: CHANGELOG.md's top heading must date the project's version" \
    "with nothing under \"## Unreleased\"; tools/release.sh --snapshot makes a development build" >&2
  exit 2
fi
if [ "$kind" = release ] && [ "$snapshot" = true ]; then
  echo "release: this commit is release $version; make it without --snapshot" >&2
  exit 2
fi
if [ -n "$key" ] && ! gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1; then
  echo "release: gpg has no secret key $key" >&2
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd -P)
case "$out/" in
  "$source_dir/"*) echo "release: $1 lies inside the source tree" >&2; exit 2 ;;
esac
if [ -n "$(ls -A "$out")" ]; then
  echo "release: $1 is not empty" >&2
  exit 2
fi
# Names sort in one order (SHA256SUMS, the SPDX document). The umask, the time zone and the user
# do not show in the packages (tools/repack_archive.py).
export LC_ALL=C
cd "$source_dir"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Each preset makes one package; each artifact's build says what its programs link in.
: > "$stage/artifacts"
for preset in release cross-aarch64 cross-armhf package windows-release; do
  cmake --preset "$preset" >/dev/null
  build=$source_dir/build-$preset
  built=$(sed -n 's/^GRELM_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
  if [ "$built" != "$version" ]; then
    echo "release: the $preset build names $built, not $version" >&2
    exit 1
  fi
  cmake --build --preset "$preset"
  # cpack's work folder stays out of OUTDIR: each package is made apart and moved there.
  cpack --preset "$preset" -B "$stage/$preset" >/dev/null
  for package in $(find "$stage/$preset" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.deb' -o -name '*.zip' \)); do
    mv "$package" "$out/"
    echo "$out/$(basename "$package")=$build/linked.json" >> "$stage/artifacts"
  done
done
cpack --config build-release/CPackSourceConfig.cmake -B "$stage/source" >/dev/null
for package in "$stage/source"/*.tar.gz; do
  mv "$package" "$out/"
  echo "$out/$(basename "$package")" >> "$stage/artifacts"
done

# Every artifact is the commit's only if nothing changed while they were made.
if [ -n "$(git -C "$source_dir" status --porcelain)" ]; then
  echo "release: the work tree changed while the artifacts were made (git status)" >&2
  exit 1
fi

# The SPDX document names every artifact, the programs in it and the libraries linked into them.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
python3 tools/notices.py spdx --version "$version" --epoch "$epoch" "$out/grelm-$version.spdx.json" \
  $(sort "$stage/artifacts")

cd "$out"
sha256sum -- * > "$stage/SHA256SUMS"
mv "$stage/SHA256SUMS" SHA256SUMS
if [ -n "$key" ]; then
  gpg --batch --yes --local-user "$key" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS
fi
cat SHA256SUMS
