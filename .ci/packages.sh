# The Debian packages CI installs beyond a fresh machine of this kind. One list, one install.
CI_PACKAGES="ncurses-term python3-pyte screen libc++-14-dev libc++abi-14-dev mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 tmux"

install_ci_packages() {
  if command -v apt-get >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $CI_PACKAGES >/dev/null
  fi
}
