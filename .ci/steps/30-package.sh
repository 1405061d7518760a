#!/bin/sh
# The distribution build: linked dynamically, packaged as a .deb that lintian passes, installed
# with dpkg -i, then run (--version and a piped typical run); the install and tarball checks run
# on it as on the release build.
set -e
cd "$(dirname "$0")/../.."
cmake --preset package
cmake --build --preset package
CI=true python3 tests/pty/test_install.py build-package/grelm
