#!/bin/sh
# The Windows console build: cross-built with mingw-w64, its unit tests run under wine by the
# README's command, a piped run and --version compared byte for byte with the Linux build's, a
# few answers typed into wine's console, and the door behind a Win32 stand-in BBS. (The release zip is checked in 20-release.sh.)
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
cmake --preset windows
cmake --build --preset windows

# One self-contained program: nothing but Windows' own DLLs.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/grelm.exe | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "grelm.exe imports: $(echo $imports)"
for dll in $imports; do
  case "$(echo "$dll" | tr 'A-Z' 'a-z')" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|ws2_32.dll) ;;
    *) echo "grelm.exe needs $dll beside it"; exit 1 ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# The first start in a new prefix creates it (and says so on standard error).
wine cmd /c exit >/dev/null 2>&1 || true

ctest --test-dir build-windows --output-on-failure --no-tests=error

[ -x build/grelm ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j4 --target grelm; }
mkdir "$work/linux" "$work/windows"
(cd "$work/linux" && "$root/build/grelm" < "$root/docs/answers-example.txt" > screens.txt)
(cd "$work/windows" && wine "$root/build-windows/grelm.exe" < "$root/docs/answers-example.txt" > screens.txt)
cmp "$work/linux/APPLY.FRM" "$work/windows/APPLY.FRM"
cmp "$work/linux/screens.txt" "$work/windows/screens.txt"
echo "Windows build: piped form and transcript identical to Linux"
# The info lines end in LF, as the transcript's lines do, not in the C runtime's CR LF.
"$root/build/grelm" --version > "$work/linux/version.txt"
wine "$root/build-windows/grelm.exe" --version > "$work/windows/version.txt"
cmp "$work/linux/version.txt" "$work/windows/version.txt"
wine "$root/build-windows/grelm.exe" --help > "$work/windows/help.txt"
if tr -d '\n' < "$work/windows/help.txt" | grep -q "$(printf '\r')"; then
  echo "grelm.exe --help: a CR in its line ends"
  exit 1
fi
echo "Windows build: --version and --help end their lines in LF"

python3 tests/windows/smoke_tmux.py build-windows/grelm.exe

# The door: an inherited telnet socket and --stdio, the typical run, BREAK, hang-up and idle.
python3 tests/windows/test_windows_door.py build-windows
# The door on a serial line: COM5 mapped to a pseudo-terminal.
python3 tests/windows/test_windows_serial_door.py build-windows
