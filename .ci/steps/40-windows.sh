#!/bin/sh
# The Windows console build: cross-built with mingw-w64, its unit tests run under wine, a piped run
# compared byte for byte with the Linux build's, and a few answers typed into wine's console.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DGRELM_GTEST_SOURCE=/usr/src/googletest
cmake --build build-windows -j4

# One self-contained program: nothing but Windows' own DLLs.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/grelm.exe | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "grelm.exe imports: $(echo $imports)"
for dll in $imports; do
  case "$(echo "$dll" | tr 'A-Z' 'a-z')" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;;
    *) echo "grelm.exe needs $dll beside it"; exit 1 ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# The first start in a new prefix creates it (and says so on standard error).
wine cmd /c exit >/dev/null 2>&1 || true

(cd build-windows && wine ./grelm_tests.exe --gtest_brief=1)

[ -x build/grelm ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j4 --target grelm; }
mkdir "$work/linux" "$work/windows"
(cd "$work/linux" && "$root/build/grelm" < "$root/docs/answers-example.txt" > screens.txt)
(cd "$work/windows" && wine "$root/build-windows/grelm.exe" < "$root/docs/answers-example.txt" > screens.txt)
cmp "$work/linux/APPLY.FRM" "$work/windows/APPLY.FRM"
cmp "$work/linux/screens.txt" "$work/windows/screens.txt"
echo "Windows build: piped form and transcript identical to Linux"

python3 tests/windows/smoke_tmux.py build-windows/grelm.exe
