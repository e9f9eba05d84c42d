#!/usr/bin/env bash
# scripts/install-deps.sh for a user who may not install packages: where sudo is missing, and where
# sudo is there but refuses (a user outside the sudo group, no terminal to ask a password on), it
# names the missing packages and the root command that installs them, and exits 1 without trying.
# Run as root, the script runs itself again as nobody: root would install for real.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install_deps=$(cd "$here/../../scripts" && pwd)/install-deps.sh
fail() { echo "install_deps_hint: $*" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
    env TMPDIR=/tmp bash "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-hint-XXXXXX")
trap 'rm -rf "$work"' EXIT
missing=kestrow-no-such-package

# A PATH that holds only what the script needs, so that no sudo can be found on it.
mkdir -p "$work/bare" "$work/refusing"
for tool in bash dpkg-query grep fc-list id; do
  ln -s "$(command -v "$tool")" "$work/bare/$tool"
done
# A sudo that refuses whatever it is asked, as sudo does for a user it does not know.
cat >"$work/refusing/sudo" <<'SUDO'
#!/bin/sh
echo "Sorry, user $(id -un) may not run sudo here." >&2
echo sudo >>"${0%/sudo}/asked"
exit 1
SUDO
chmod +x "$work/refusing/sudo"

check_hint() {  # what, PATH
  local what=$1 path=$2 status=0
  PATH=$path "$install_deps" --run "$missing" </dev/null >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$what: exit $status, not 1"
  grep -q "^  .*$missing" "$work/err" || fail "$what: the missing package is not named: $(cat "$work/err")"
  grep -qx "  apt-get update && apt-get install --no-install-recommends .*$missing" "$work/err" \
    || fail "$what: no root command that updates and installs: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$what: wrote to stdout: $(cat "$work/out")"
}
check_hint "no sudo" "$work/bare"
check_hint "sudo refuses" "$work/refusing:$work/bare"
[ -f "$work/refusing/asked" ] || fail "sudo refuses: sudo was never asked"
echo "install_deps_hint: passed"
