#!/bin/sh
# grelm-form everywhere grelm is built: the static program for aarch64 and armhf under qemu-user,
# the libc++ build with its tests, and the Windows program under wine, each turning the sample
# forms into the same JSON, byte for byte, as the x86_64 build; the tarballs and the .deb carry it
# with its manual page.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample forms, in a directory walk and named one by one; one of them through standard input.
forms_json() {  # the command that runs grelm-form
  (cd "$root/tests/data" && "$@" json forms golden && "$@" json --ndjson - < forms/vendor.FRM &&
    "$@" csv --spreadsheet golden/restarts.frm forms)
}

[ -x build/grelm-form ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j4 --target grelm-form; }
forms_json "$root/build/grelm-form" > "$work/x86_64.json"

for target in aarch64 armhf; do
  cmake --preset "cross-$target"
  cmake --build --preset "cross-$target" --target grelm-form
  case $target in
    aarch64) qemu=qemu-aarch64 ;;
    armhf) qemu=qemu-arm ;;
  esac
  forms_json $qemu "$root/build-cross-$target/grelm-form" > "$work/$target.json"
  cmp "$work/x86_64.json" "$work/$target.json"
  (cd "build-cross-$target" && cpack -G TGZ >/dev/null)
  tar -tzf build-cross-$target/grelm-*-linux-$target.tar.gz > "$work/$target.list"
  grep -q '/bin/grelm-form$' "$work/$target.list"
  grep -q '/man1/grelm-form\.1\.gz$' "$work/$target.list"
  echo "$target: grelm-form gives the same JSON and CSV as x86_64, and is in the tarball"
done

cmake -S . -B build-libcxx -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
  -DGRELM_GTEST_SOURCE=/usr/src/googletest
cmake --build build-libcxx -j4 --target grelm-form grelm_office_tests
ctest --test-dir build-libcxx --output-on-failure -j4 -R '^(FormCheck|FormOutput|RoundTrip|FuzzRegression\.FormCheck|office\.)'
forms_json "$root/build-libcxx/grelm-form" > "$work/libcxx.json"
cmp "$work/x86_64.json" "$work/libcxx.json"
echo "libc++ build: office tests passed, the same JSON and CSV"

cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DGRELM_GTEST_SOURCE=/usr/src/googletest
cmake --build build-windows -j4 --target grelm-form
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
wine cmd /c exit >/dev/null 2>&1 || true
forms_json wine "$root/build-windows/grelm-form.exe" > "$work/windows.json"
cmp "$work/x86_64.json" "$work/windows.json"
echo "Windows build: grelm-form under wine gives the same JSON and CSV as Linux"

cmake --preset package
cmake --build --preset package
(cd build-package && cpack --preset package >/dev/null 2>&1 || cpack -G DEB >/dev/null)
dpkg-deb -c build-package/grelm_*.deb > "$work/deb.list"
grep -q '\./usr/bin/grelm-form$' "$work/deb.list"
grep -q '\./usr/share/man/man1/grelm-form\.1\.gz$' "$work/deb.list"
echo "the .deb carries grelm-form and its manual page"
