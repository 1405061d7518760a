#!/bin/sh
# The release: tools/release.sh makes every artifact twice, from this checkout and from a clone of
# it, and both sets must be the same byte for byte. The second is made as reproducible-builds'
# reprotest would vary it: another path (source and build directories), umask 0002, another time
# zone and a user other than root. A commit that is not a release is made with --snapshot (and
# the plain form must refuse it); the first set's SHA256SUMS is signed with a throwaway key and
# the signature verified. Then the SPDX document and each archive's NOTICES, owners and modes are
# checked (tests/release/check_release.py), and each artifact against the x86_64 build's piped run
# of the example answers: each tarball's program (aarch64 and armhf under qemu-user, static,
# without any of the target's libraries), the .deb's (after lintian), the Windows zip's grelm.exe
# under wine; and the source package unpacks, builds the version it recorded, passes the headless
# suite and, outside git, gives the same tarball from the date it recorded.
set -e
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
if [ -n "$(git status --porcelain)" ]; then
  echo "uncommitted changes: the clone would not have them, and release.sh refuses them" >&2
  exit 1
fi

set -- $(cmake -DSOURCE_DIR="$root" -P cmake/GrelmVersion.cmake)
version=$1
kind=$2
head=$(git rev-parse HEAD)
case $kind in
  release)
    mode=
    [ "$version" = "$(sed -n 's/^project(grelm VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ;;
  *)
    mode=--snapshot
    case $version in
      *~dev+g$(echo "$head" | cut -c1-12)) ;;
      *) echo "release: $version does not name the commit $head" >&2; exit 1 ;;
    esac
    if sh tools/release.sh "$work/refused" > "$work/refused.txt" 2>&1; then
      echo "release: release.sh released $version, which is not a release" >&2
      exit 1
    fi
    grep -q "is not a release" "$work/refused.txt"
    [ ! -e "$work/refused" ] || [ -z "$(ls -A "$work/refused")" ]
    echo "release: $version is not a release, and release.sh refuses it without --snapshot" ;;
esac

# A throwaway signing key, in a keyring of its own.
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "grelm CI <ci@zorva.invalid>" ed25519 sign 1d
key=$(gpg --batch --with-colons --list-secret-keys | sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)
sh tools/release.sh $mode --sign "$key" "$work/release"
gpg --batch --verify "$work/release/SHA256SUMS.asc" "$work/release/SHA256SUMS"
echo "release: SHA256SUMS signed and verified"

# The second release: another path, umask, time zone and user.
git clone -q "$root" "$work/elsewhere/other-source"
git -C "$work/elsewhere/other-source" checkout -q "$head"
if [ "$(id -u)" -eq 0 ]; then
  builder="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  chown -R nobody:nogroup "$work/elsewhere"
else
  builder=
fi
mkdir -p "$work/elsewhere/home" "$work/release-again"
[ -z "$builder" ] || chown nobody:nogroup "$work/elsewhere/home" "$work/release-again"
$builder env -i HOME="$work/elsewhere/home" PATH=/usr/local/bin:/usr/bin:/bin TZ=America/New_York LANG=C.UTF-8 \
  sh -c 'umask 0002 && cd "$1" && sh tools/release.sh $2 "$3"' sh "$work/elsewhere/other-source" "$mode" \
  "$work/release-again" >/dev/null
diff -r -x SHA256SUMS.asc "$work/release" "$work/release-again"
# The programs as linked, before the packages strip them.
for program in build-release/grelm build-cross-aarch64/grelm build-cross-armhf/grelm build-package/grelm \
    build-windows-release/grelm.exe build-release/grelm-form build-cross-aarch64/grelm-form \
    build-cross-armhf/grelm-form build-package/grelm-form build-windows-release/grelm-form.exe; do
  cmp "$root/$program" "$work/elsewhere/other-source/$program"
done
echo "release: under another path, umask 0002, TZ=America/New_York and another user: identical programs and artifacts"

cd "$work/release"
sha256sum -c --quiet SHA256SUMS
for artifact in grelm-$version-linux-x86_64.tar.gz grelm-$version-linux-aarch64.tar.gz \
    grelm-$version-linux-armhf.tar.gz grelm_${version}-1_amd64.deb grelm-$version-windows-x86_64.zip \
    grelm-$version-source.tar.gz grelm-$version.spdx.json; do
  grep -q "  $artifact\$" SHA256SUMS || { echo "release: no $artifact"; exit 1; }
done
[ "$(wc -l < SHA256SUMS)" -eq 7 ] || { echo "release: more than the seven files"; ls; exit 1; }
python3 "$root/tests/release/check_release.py" "$work/release" "$version"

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
      share/doc/grelm/copyright share/doc/grelm/changelog.gz README.md LICENSE NOTICES \
      share/grelm/grelm-form.schema.json \
      share/bash-completion/completions/grelm share/bash-completion/completions/grelm-form \
      share/zsh/vendor-completions/_grelm share/zsh/vendor-completions/_grelm-form \
      share/fish/vendor_completions.d/grelm.fish share/fish/vendor_completions.d/grelm-form.fish; do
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

deb=grelm_${version}-1_amd64.deb
lintian --fail-on error,warning,info -I --pedantic "$deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ]
dpkg-deb -x "$deb" "$work/unpacked/deb"
for file in usr/bin/grelm usr/bin/grelm-form usr/share/man/man1/grelm.1.gz usr/share/man/man1/grelm-form.1.gz \
    usr/share/grelm/grelm-form.schema.json \
    usr/share/bash-completion/completions/grelm usr/share/bash-completion/completions/grelm-form \
    usr/share/zsh/vendor-completions/_grelm usr/share/zsh/vendor-completions/_grelm-form \
    usr/share/fish/vendor_completions.d/grelm.fish usr/share/fish/vendor_completions.d/grelm-form.fish; do
  [ -f "$work/unpacked/deb/$file" ] || { echo ".deb: no $file"; exit 1; }
done
dpkg-parsechangelog -l "$work/unpacked/deb/usr/share/doc/grelm/changelog.Debian.gz" --show-field Version | grep -qxF "$version-1"
piped_run "$work/runs/deb" "$work/unpacked/deb/usr/bin/grelm"
same_run "$work/runs/deb"
echo ".deb: lintian clean, the same form and transcript"

# The first start of wine in a new prefix creates it (and says so on standard error).
WINEPREFIX="$work/wine" WINEDEBUG=-all wine cmd /c exit >/dev/null 2>&1 || true
mkdir "$work/unpacked/zip"
(cd "$work/unpacked/zip" && unzip -q "$work/release/grelm-$version-windows-x86_64.zip")
top="$work/unpacked/zip/grelm-$version-windows-x86_64"
for file in grelm.exe grelm-form.exe README.md LICENSE CHANGELOG.md NOTICES grelm-form.schema.json; do
  [ -f "$top/$file" ] || { echo "Windows zip: no $file"; exit 1; }
done
x86_64-w64-mingw32-nm "$top/grelm.exe" 2>&1 | grep -q "no symbols" || { echo "Windows zip: grelm.exe not stripped"; exit 1; }
piped_run "$work/runs/zip" wine "$top/grelm.exe"
same_run "$work/runs/zip"
echo "Windows zip: the same form and transcript under wine"

mkdir "$work/unpacked/source"
tar -C "$work/unpacked/source" -xzf "grelm-$version-source.tar.gz"
source="$work/unpacked/source/grelm-$version-source"
(cd "$root" && { git ls-files; echo SOURCE_DATE_EPOCH; echo VERSION; } | sort) > "$work/tracked.txt"
(cd "$source" && find . -type f | sed 's|^\./||' | sort) > "$work/packed.txt"
diff "$work/tracked.txt" "$work/packed.txt"
cmake -S "$source" -B "$work/source-build" -DCMAKE_BUILD_TYPE=Release -DGRELM_TESTS=ON -DGRELM_WERROR=ON >/dev/null
cmake --build "$work/source-build" -j4
[ "$("$work/source-build/grelm" --version)" = "grelm $version" ]
ctest --test-dir "$work/source-build" --output-on-failure --no-tests=error -j4 -LE pty
(cd "$work/source-build" && cpack -G TGZ -B "$work/source-tarball" >/dev/null)
cmp "$work/source-tarball/grelm-$version-linux-x86_64.tar.gz" "grelm-$version-linux-x86_64.tar.gz"
echo "source package: the tracked files, builds, passes the headless suite, the same tarball"
