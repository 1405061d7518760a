#!/bin/sh
# The release: tools/release.sh makes every artifact twice, from this checkout and from a clone of
# it in another directory (other source and build directories), and both sets must be the same
# byte for byte. Then each artifact is checked against the x86_64 build's piped run of the example
# answers: each tarball's program (aarch64 and armhf under qemu-user, static, without any of the
# target's libraries), the .deb's (after lintian), the Windows zip's grelm.exe under wine; and the
# source package unpacks, builds, passes the headless suite and, outside git, gives the same
# tarball from the date it recorded.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "uncommitted changes: the clone would not have them" >&2
  exit 1
fi

sh tools/release.sh "$work/release"
git clone -q "$root" "$work/other-source"
sh "$work/other-source/tools/release.sh" "$work/release-again" >/dev/null
diff -r "$work/release" "$work/release-again"
# The programs as linked, before the packages strip them.
for program in build-release/grelm build-cross-aarch64/grelm build-cross-armhf/grelm build-package/grelm \
    build-windows-release/grelm.exe build-release/grelm-form build-cross-aarch64/grelm-form \
    build-cross-armhf/grelm-form build-package/grelm-form build-windows-release/grelm-form.exe; do
  cmp "$root/$program" "$work/other-source/$program"
done
echo "two source and build directories: identical programs and artifacts"

cd "$work/release"
sha256sum -c --quiet SHA256SUMS
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$root/build-release/CMakeCache.txt")
for artifact in grelm-$version-linux-x86_64.tar.gz grelm-$version-linux-aarch64.tar.gz \
    grelm-$version-linux-armhf.tar.gz grelm_${version}_amd64.deb grelm-$version-windows-x86_64.zip \
    grelm-$version-source.tar.gz; do
  grep -q "  $artifact\$" SHA256SUMS || { echo "release: no $artifact"; exit 1; }
done
[ "$(wc -l < SHA256SUMS)" -eq 6 ] || { echo "release: more than the six artifacts"; ls; exit 1; }

piped_run() {  # directory, then the command that runs the program
  dir=$1; shift
  mkdir -p "$dir"
  (cd "$dir" && env -i PATH=/usr/bin:/bin LANG=C.UTF-8 WINEPREFIX="$work/wine" WINEDEBUG=-all "$@" \
    < "$root/docs/answers-example.txt" > transcript.txt)
}
same_run() {  # directory of a run that must equal the x86_64 build's
  cmp "$work/runs/reference/APPLY.FRM" "$1/APPLY.FRM"
  cmp "$work/runs/reference/transcript.txt" "$1/transcript.txt"
}
piped_run "$work/runs/reference" "$root/build-release/grelm"

for arch in x86_64 aarch64 armhf; do
  mkdir -p "$work/unpacked/$arch"
  tar -C "$work/unpacked/$arch" -xzf "grelm-$version-linux-$arch.tar.gz"
  top="$work/unpacked/$arch/grelm-$version-linux-$arch"
  for file in bin/grelm bin/grelm-form share/man/man1/grelm.1.gz share/man/man1/grelm-form.1.gz \
      share/doc/grelm/copyright share/doc/grelm/changelog.gz share/grelm/grelm-form.schema.json README.md LICENSE; do
    [ -f "$top/$file" ] || { echo "$arch tarball: no $file"; exit 1; }
  done
  case $arch in
    x86_64) emulator= ;;
    aarch64) emulator=qemu-aarch64 ;;
    armhf) emulator=qemu-arm ;;
  esac
  piped_run "$work/runs/$arch" $emulator "$top/bin/grelm"
  same_run "$work/runs/$arch"
  echo "$arch tarball: the same form and transcript as the x86_64 build"
done

lintian --fail-on error,warning,info -I "grelm_${version}_amd64.deb"
dpkg-deb -x "grelm_${version}_amd64.deb" "$work/unpacked/deb"
for file in usr/bin/grelm usr/bin/grelm-form usr/share/man/man1/grelm.1.gz usr/share/man/man1/grelm-form.1.gz \
    usr/share/grelm/grelm-form.schema.json; do
  [ -f "$work/unpacked/deb/$file" ] || { echo ".deb: no $file"; exit 1; }
done
dpkg-parsechangelog -l "$work/unpacked/deb/usr/share/doc/grelm/changelog.gz" --show-field Version | grep -qx "$version"
piped_run "$work/runs/deb" "$work/unpacked/deb/usr/bin/grelm"
same_run "$work/runs/deb"
echo ".deb: lintian clean, the same form and transcript"

# The first start of wine in a new prefix creates it (and says so on standard error).
WINEPREFIX="$work/wine" WINEDEBUG=-all wine cmd /c exit >/dev/null 2>&1 || true
mkdir "$work/unpacked/zip"
(cd "$work/unpacked/zip" && unzip -q "$work/release/grelm-$version-windows-x86_64.zip")
top="$work/unpacked/zip/grelm-$version-windows-x86_64"
for file in grelm.exe grelm-form.exe README.md LICENSE CHANGELOG.md grelm-form.schema.json; do
  [ -f "$top/$file" ] || { echo "Windows zip: no $file"; exit 1; }
done
x86_64-w64-mingw32-nm "$top/grelm.exe" 2>&1 | grep -q "no symbols" || { echo "Windows zip: grelm.exe not stripped"; exit 1; }
piped_run "$work/runs/zip" wine "$top/grelm.exe"
same_run "$work/runs/zip"
echo "Windows zip: the same form and transcript under wine"

mkdir "$work/unpacked/source"
tar -C "$work/unpacked/source" -xzf "grelm-$version-source.tar.gz"
source="$work/unpacked/source/grelm-$version-source"
(cd "$root" && { git ls-files; echo SOURCE_DATE_EPOCH; } | sort) > "$work/tracked.txt"
(cd "$source" && find . -type f | sed 's|^\./||' | sort) > "$work/packed.txt"
diff "$work/tracked.txt" "$work/packed.txt"
cmake -S "$source" -B "$work/source-build" -DCMAKE_BUILD_TYPE=Release -DGRELM_TESTS=ON -DGRELM_WERROR=ON >/dev/null
cmake --build "$work/source-build" -j4
ctest --test-dir "$work/source-build" --output-on-failure --no-tests=error -j4 -LE pty
(cd "$work/source-build" && cpack -G TGZ -B "$work/source-tarball" >/dev/null)
cmp "$work/source-tarball/grelm-$version-linux-x86_64.tar.gz" "grelm-$version-linux-x86_64.tar.gz"
echo "source package: the tracked files, builds, passes the headless suite, the same tarball"
