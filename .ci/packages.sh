# The Debian packages CI installs beyond a fresh machine of this kind. One list, one install.
CI_PACKAGES="ncurses-term python3-pyte screen foot-terminfo"

install_ci_packages() {
  if command -v apt-get >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $CI_PACKAGES >/dev/null
  fi
}
