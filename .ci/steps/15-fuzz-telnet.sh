#!/bin/sh
# The door's telnet parser under libFuzzer for a short while, from its seed corpus: a crash or a
# broken invariant fails the step (keep its input under tests/data/fuzz-regressions/telnet).
set -e
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DGRELM_FUZZ=ON -DGRELM_TESTS=OFF
cmake --build build-fuzz -j4 --target fuzz_telnet
corpus=$(mktemp -d)
cp fuzz/corpus/telnet/* "$corpus"
build-fuzz/fuzz/fuzz_telnet -max_total_time=20 -max_len=512 "$corpus"
rm -rf "$corpus"
