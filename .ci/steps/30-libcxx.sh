#!/bin/sh
# The stand-in for macOS and FreeBSD: clang with libc++, GoogleTest built from source against it.
# Runs the headless suite, then checks that a piped run writes the same form as the main build.
set -e
cd "$(dirname "$0")/../.."
cmake -S . -B build-libcxx -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
  -DGRELM_GTEST_SOURCE=/usr/src/googletest
cmake --build build-libcxx -j4
ctest --test-dir build-libcxx --output-on-failure --no-tests=error -j4 -E '^(pty|door)\.'

root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/libcxx"
(cd "$work/linux" && "$root/build/grelm" < "$root/docs/answers-example.txt" > screens.txt)
(cd "$work/libcxx" && "$root/build-libcxx/grelm" < "$root/docs/answers-example.txt" > screens.txt)
cmp "$work/linux/APPLY.FRM" "$work/libcxx/APPLY.FRM"
cmp "$work/linux/screens.txt" "$work/libcxx/screens.txt"
echo "libc++ build: suite passed, piped form and transcript identical"
