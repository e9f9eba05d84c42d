#!/usr/bin/env bash
# The Debian package, made by cpack from a build folder: its control fields (the libraries the
# program links and a Japanese font among the dependencies), its files under /usr (the program and
# kestrow-pass, the icons, the desktop entry, the manual pages, the copyright and the changelog),
# lintian without errors, and its programs, unpacked into a throwaway root: the program showing its
# window on a private X display and ending with 0 at SIGTERM, kestrow-pass answering --help. As
# root, where no kestrow package is installed yet, the package is also installed for real with
# apt-get, both programs started from /usr/bin, and then purged.
# Usage: debian_package.sh BUILD_FOLDER [CPACK]
set -euo pipefail
build=$1
cpack=${2:-cpack}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-deb-XXXXXX")
installed=
cleanup() {
  [ -n "${program_pid:-}" ] && kill -9 "$program_pid" 2>/dev/null
  [ -n "$installed" ] && apt_get purge kestrow >/dev/null 2>&1
  stop_x_session
  rm -rf "$work"
}
trap cleanup EXIT
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=300 "$@"; }

use_private_user_folders "$work"

(cd "$build" && "$cpack" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work/package"/kestrow_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single kestrow package"
deb=${debs[0]}

# 1. Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestrow ] || fail "package name: $(field Package)"
[ "$(field Section)" = utils ] || fail "section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 qt6-qpa-plugins; do
  field Depends | tr ',' '\n' | grep -q "^ *$needed\b" || fail "Depends lacks $needed: $(field Depends)"
done
field Depends | tr ',' '\n' | grep -q '^ *fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic\b' \
  || fail "Depends lacks a Japanese font: $(field Depends)"

# 2. Files, unpacked into a throwaway root.
root=$work/root
dpkg-deb -x "$deb" "$root"
for program in kestrow kestrow-pass; do
  [ -x "$root/usr/bin/$program" ] || fail "no /usr/bin/$program"
  [ -s "$root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page of $program"
done
grep -qx 'Exec=/usr/bin/kestrow' "$root/usr/share/applications/kestrow.desktop" || fail "no desktop entry"
for icon in 16x16/apps/kestrow.png 48x48/apps/kestrow.png scalable/apps/kestrow.svg; do
  [ -s "$root/usr/share/icons/hicolor/$icon" ] || fail "no icon $icon"
done
[ -s "$root/usr/share/doc/kestrow/copyright" ] || fail "no copyright file"
version="$(field Version)"
zcat "$root/usr/share/doc/kestrow/changelog.Debian.gz" | head -n 1 | grep -qF "kestrow ($version)" \
  || fail "the changelog's last entry is not for $version"

# 3. Lintian finds no errors (its warnings are shown).
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log" >&2; fail "lintian found errors"; }
cat "$work/lintian.log"

# 4. The programs run: the window shows, SIGTERM ends it with 0, and kestrow-pass answers --help.
shows_its_window_and_ends() {
  "$1" >"$work/kestrow.log" 2>&1 &
  program_pid=$!
  wait_for 20 main_window_shown || { cat "$work/kestrow.log" >&2; fail "$1 showed no window"; }
  kill -TERM "$program_pid"
  wait "$program_pid" || fail "$1 at SIGTERM: exit code $?"
  program_pid=
}
answers_help() {
  "$1" --help >"$work/pass.out" 2>&1 || fail "$1 --help: exit code $?"
  grep -q '^usage: kestrow-pass' "$work/pass.out" || fail "$1 --help printed: $(cat "$work/pass.out")"
}
start_x_session "$work"
shows_its_window_and_ends "$root/usr/bin/kestrow"
answers_help "$root/usr/bin/kestrow-pass"

# 5. A real installation, where it changes nothing that was there before.
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package was not installed for real"
elif dpkg-query -W kestrow >/dev/null 2>&1; then
  echo "a kestrow package is installed already: the package was not installed for real"
else
  installed=yes
  apt_get install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "apt-get could not install the package"; }
  [ "$(dpkg-query -W -f '${Status}' kestrow)" = "install ok installed" ] || fail "not installed"
  shows_its_window_and_ends /usr/bin/kestrow
  answers_help /usr/bin/kestrow-pass
  apt_get purge kestrow >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "purge failed"; }
  installed=
  for program in kestrow kestrow-pass; do
    [ ! -e "/usr/bin/$program" ] || fail "the purge left /usr/bin/$program"
  done
fi

echo "Debian package: all checks passed"
