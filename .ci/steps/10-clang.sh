#!/bin/sh
# The unit tests and the terminal tests again, built with clang.
set -e
cd "$(dirname "$0")/../.."
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DGRELM_WERROR=ON
cmake --build build-clang -j4
ctest --test-dir build-clang --output-on-failure --no-tests=error -j4 -LE soak
