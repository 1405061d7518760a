#!/bin/sh
# The static release program for aarch64 and armhf, cross-built with Debian's cross compilers,
# each with its tarball; a piped typical run under qemu-user must give the x86_64 run's form and
# transcript byte for byte. Then the reproducibility check: the same source built in two
# directories gives the same program.
set -e
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

piped_run() {  # directory, then the command that runs the program
  dir=$1; shift
  mkdir -p "$dir"
  (cd "$dir" && env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@" < "$root/docs/answers-example.txt" > transcript.txt)
}

cmake --preset default
cmake --build --preset default
piped_run "$work/x86_64" "$root/build/grelm"

for target in aarch64 armhf; do
  cmake --preset "cross-$target"
  cmake --build --preset "cross-$target"
  (cd "build-cross-$target" && cpack -G TGZ)
  case $target in
    aarch64) qemu=qemu-aarch64 ;;
    armhf) qemu=qemu-arm ;;
  esac
  # Static: the program runs without -L and without any of the target's libraries.
  piped_run "$work/$target" $qemu "$root/build-cross-$target/grelm"
  cmp "$work/x86_64/APPLY.FRM" "$work/$target/APPLY.FRM"
  cmp "$work/x86_64/transcript.txt" "$work/$target/transcript.txt"
  tar -tzf build-cross-$target/grelm-*-linux-$target.tar.gz | grep -q '/bin/grelm$'
  echo "$target: the same form and transcript as x86_64"
done

# Reproducible: the same source, copied to another directory and built in another build
# directory, gives the same program.
mkdir "$work/source-copy"
tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/source-copy" -xf -
cmake -S . -B "$work/repro-a" -DCMAKE_BUILD_TYPE=Release -DGRELM_TESTS=OFF -DGRELM_WERROR=ON
cmake --build "$work/repro-a" -j4
cmake -S "$work/source-copy" -B "$work/repro-another-directory" -DCMAKE_BUILD_TYPE=Release -DGRELM_TESTS=OFF \
  -DGRELM_WERROR=ON
cmake --build "$work/repro-another-directory" -j4
cmp "$work/repro-a/grelm" "$work/repro-another-directory/grelm"
echo "two source and build directories: identical programs"
