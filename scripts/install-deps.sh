#!/usr/bin/env bash
# Installs the Debian packages Kestrow needs, when any is missing. With --run, only what building
# and running the program takes (scripts/run.sh); without it, the test tool chain as well. Packages
# named as further arguments are wanted too (the Windows stage names its cross compiler and wine).
set -euo pipefail

run_only=no
if [ "${1:-}" = --run ]; then
  run_only=yes
  shift
fi

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
  zlib1g-dev libbrotli-dev libzstd-dev libsqlite3-dev
  dpkg-dev file
)
if [ "$run_only" = no ]; then
  packages+=(
    libgtest-dev libgmock-dev googletest
    clang libclang-rt-14-dev
    xvfb xauth trayer openbox tint2 x11-utils xdotool xclip imagemagick fonts-noto-cjk fonts-vlgothic
    chromium python3
    lintian
    rsync time
    dosfstools fusefat
    locales
  )
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
# Every text of the program is Japanese: any installed font with Japanese characters will do, and
# Noto CJK is the one to add when there is none.
if ! fc-list :lang=ja family 2>/dev/null | grep -q .; then
  [[ " ${missing[*]} " == *" fonts-noto-cjk "* ]] || missing+=(fonts-noto-cjk)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

# Root installs directly; anyone else through sudo, when sudo lets them: without asking when it can,
# else once for the password when there is a terminal to ask on.
may_use_sudo() {
  command -v sudo >/dev/null || return 1
  sudo -n true 2>/dev/null && return 0
  [ -t 0 ] && sudo -v
}
sudo_if_needed=()
if [ "$(id -u)" -ne 0 ]; then
  if ! may_use_sudo; then
    {
      echo "Kestrow needs these Debian packages, and installing them takes root (sudo is not there,"
      echo "or may not be used here):"
      echo "  ${missing[*]}"
      echo "Run this as root, then start over:"
      echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    } >&2
    exit 1
  fi
  sudo_if_needed=(sudo)
fi
"${sudo_if_needed[@]}" apt-get update
"${sudo_if_needed[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
