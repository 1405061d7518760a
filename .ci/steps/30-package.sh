#!/bin/sh
# The distribution build: linked dynamically, packaged as a .deb that lintian passes, installed
# with dpkg -i, then run (--version and a piped typical run); the install and tarball checks run
# on it as on the release build. A distribution's own _FORTIFY_SOURCE level stays as it set it.
set -e
cd "$(dirname "$0")/../.."
cmake --preset package
cmake --build --preset package
grep -q -- '-D_FORTIFY_SOURCE=2' build-package/CMakeFiles/grelm.dir/flags.make
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S . -B "$work/fortify-3" -DCMAKE_BUILD_TYPE=Release -DGRELM_DYNAMIC=ON -DGRELM_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3" >/dev/null
flags=$(cat "$work/fortify-3/CMakeFiles/grelm.dir/flags.make")
case $flags in
  *-U_FORTIFY_SOURCE*|*-D_FORTIFY_SOURCE=2*) echo "package: the build overrides the given _FORTIFY_SOURCE=3" >&2; exit 1 ;;
  *-D_FORTIFY_SOURCE=3*) echo "package: the given _FORTIFY_SOURCE=3 stays" ;;
  *) echo "package: the given _FORTIFY_SOURCE=3 is lost" >&2; exit 1 ;;
esac
CI=true python3 tests/pty/test_install.py build-package/grelm
