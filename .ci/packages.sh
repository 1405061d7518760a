# The Debian packages CI installs beyond a fresh machine of this kind. One list, one install.
CI_PACKAGES="ncurses-term python3-pyte screen"
# Packaging, the cross builds under qemu-user, clang, the manual and the locale checks.
CI_PACKAGES="$CI_PACKAGES clang dpkg-dev lintian man-db groff-base locales tmux valgrind strace"
CI_PACKAGES="$CI_PACKAGES g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user"
CI_PACKAGES="$CI_PACKAGES libc++-14-dev libc++abi-14-dev mingw-w64 g++-mingw-w64-x86-64-posix wine wine64"
CI_PACKAGES="$CI_PACKAGES foot-terminfo"
# The release's signature, made and verified with a throwaway key.
CI_PACKAGES="$CI_PACKAGES gpg"
# The door's tests: Debian's telnet client as a BBS caller; mount for the forms directory's small and read-only
# tmpfs mounts.
CI_PACKAGES="$CI_PACKAGES telnet mount"
# Which files the program opens at start-up (the locale checks).
CI_PACKAGES="$CI_PACKAGES strace"
# grelm-form's outputs in other programs: LibreOffice's CSV import, a JSON Schema validator, and
# GNU time for the walk's peak memory.
CI_PACKAGES="$CI_PACKAGES libreoffice-calc-nogui python3-jsonschema time"
# The shell completions, completed by the shells themselves.
CI_PACKAGES="$CI_PACKAGES bash-completion zsh fish"

install_ci_packages() {
  if command -v apt-get >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $CI_PACKAGES >/dev/null
  fi
}
