#!/bin/sh
# Every artifact of a release, in OUTDIR (outside the source tree), with their SHA256SUMS:
#   the static program's tarballs for x86_64, aarch64 and armhf, the .deb, the Windows zip and the
#   source package.
# Usage: tools/release.sh OUTDIR
# Each is built with its CMake preset, in the preset's build directory of this source tree; the
# packages' file times come from SOURCE_DATE_EPOCH, else the last commit (cmake/cpack_project.cmake.in),
# so two source trees of one commit give the same bytes. Needs what .ci/packages.sh installs.
set -e
if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd -P)
mkdir -p "$1"
out=$(cd "$1" && pwd -P)
case "$out/" in
  "$source_dir/"*) echo "release: $1 lies inside the source tree" >&2; exit 2 ;;
esac
if [ -n "$(ls -A "$out")" ]; then
  echo "release: $1 is not empty" >&2
  exit 2
fi
# The source package is what git tracks: a release is made from a git checkout.
top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null || true)
if [ -z "$top" ] || [ "$(cd "$top" && pwd -P)" != "$source_dir" ]; then
  echo "release: $source_dir is not a git checkout" >&2
  exit 2
fi
cd "$source_dir"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Each preset makes one package.
for preset in release cross-aarch64 cross-armhf package windows-release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  # cpack's work folder stays out of OUTDIR: each package is made apart and moved there.
  cpack --preset "$preset" -B "$stage/$preset" >/dev/null
  find "$stage/$preset" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.deb' -o -name '*.zip' \) \
    -exec mv {} "$out/" \;
done
cpack --config build-release/CPackSourceConfig.cmake -B "$stage/source" >/dev/null
mv "$stage/source"/*.tar.gz "$out/"

cd "$out"
sha256sum -- * > SHA256SUMS
cat SHA256SUMS
