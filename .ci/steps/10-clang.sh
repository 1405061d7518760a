#!/bin/sh
# The unit tests and the terminal tests again, built with clang.
set -e
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DGRELM_WERROR=ON
cmake --build build-clang -j4
ctest --test-dir build-clang --output-on-failure -j4 -LE soak
