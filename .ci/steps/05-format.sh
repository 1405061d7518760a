#!/bin/sh
# The sources stay as .clang-format writes them.
set -e
cd "$(dirname "$0")/../.."
git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
echo "sources formatted"
