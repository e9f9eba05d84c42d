#!/usr/bin/env bash
# The README's two commands on a Debian 12 that has nothing but its base system, as a newcomer meets
# them: a root made by debootstrap, this checkout's committed tree copied into it, and two ordinary
# users. One is outside the sudo group: scripts/run.sh must name the packages it needs and the root
# command that installs them. The other is in the sudo group (without a password, as no one is
# there to type it): scripts/run.sh must install, build, install under ~/.local and start the program,
# and scripts/test.sh must pass from nothing, every stage included. Each step's time is printed.
# Takes root (debootstrap, chroot, mounts) and an hour or more; not part of scripts/test.sh.
# Usage: fresh_debian.sh [--skip-tests] [WORK_FOLDER]   (default WORK_FOLDER: a new temporary one;
#        an existing root there is used again)
set -euo pipefail
skip_tests=no
if [ "${1:-}" = --skip-tests ]; then
  skip_tests=yes
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/kestrow-fresh-XXXXXX")}
mkdir -p "$work"
root=$work/root
mirror=${KESTROW_DEBIAN_MIRROR:-http://deb.debian.org/debian}
fail() { echo "fresh_debian: $*" >&2; exit 1; }
say() { echo "fresh_debian: $*"; }

[ "$(id -u)" -eq 0 ] || fail "takes root (debootstrap, chroot and mounts)"
command -v debootstrap >/dev/null || apt-get install -y --no-install-recommends debootstrap

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
mount_in_root() {  # <mount arguments...> <place under the root>
  local place=$root${*: -1}
  mkdir -p "$place"
  mount "${@:1:$#-1}" "$place"
  mounted+=("$place")
}
timed() {  # <what> <command...>: runs the command, then says how long it took and how it ended
  local what=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  say "$what: $((SECONDS - start)) s, exit code $status"
  return "$status"
}
end_program() {  # <program's path in the root>: SIGTERM to that program, and to no other
  local exe
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = "$root$1" ]; then
      exe=${exe#/proc/}
      kill -TERM "${exe%/exe}"
    fi
  done
}
as_user() {  # <user> <command line>: a login shell of the user's in the root
  chroot "$root" /usr/sbin/runuser -l "$1" -c "$2"
}

# 1. The root: Debian 12's base system, sudo, and two users with the checkout in their homes.
if [ ! -x "$root/usr/bin/sudo" ]; then
  timed "debootstrap" debootstrap --variant=minbase --include=sudo,ca-certificates \
    bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
  # The security updates, as a Debian install has them.
  echo "deb ${mirror%/debian}/debian-security bookworm-security main" >>"$root/etc/apt/sources.list"
  echo "deb $mirror bookworm-updates main" >>"$root/etc/apt/sources.list"
  chroot "$root" useradd --create-home --shell /bin/bash --groups sudo newcomer
  chroot "$root" useradd --create-home --shell /bin/bash outsider
  echo "%sudo ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/sudo-group-without-password"
  chmod 0440 "$root/etc/sudoers.d/sudo-group-without-password"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in_root -t proc proc /proc
mount_in_root -t sysfs sys /sys
mount_in_root --rbind /dev /dev
mount_in_root -t tmpfs tmpfs /tmp
mount_in_root -t tmpfs tmpfs /run
for user in newcomer outsider; do
  rm -rf "$root/home/$user/kestrow"
  mkdir -p "$root/home/$user/kestrow"
  git -C "$checkout" archive HEAD | tar -x -C "$root/home/$user/kestrow"
  chroot "$root" chown -R "$user:$user" "/home/$user/kestrow"
done

# 2. A user who may not use sudo is told what to install, and how, before anything is built.
status=0
as_user outsider "cd kestrow && scripts/run.sh </dev/null" >"$work/outsider.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$work/outsider.log" >&2; fail "outsider: exit $status, not 1"; }
grep -q "^  apt-get update && apt-get install --no-install-recommends .*qt6-base-dev" \
  "$work/outsider.log" || { cat "$work/outsider.log" >&2; fail "outsider: no root command"; }
say "a user outside the sudo group is told the packages and the root command"

# 3. scripts/run.sh: packages, release build, install under ~/.local, and the program running until
# SIGTERM ends it (offscreen: the root has no display).
as_user newcomer "cd kestrow && QT_QPA_PLATFORM=offscreen exec scripts/run.sh" \
  >"$work/run.log" 2>&1 &
run_pid=$!
start=$SECONDS
settings=$root/home/newcomer/.config/Quorvil/Kestrow.reg
until [ -s "$settings" ]; do
  kill -0 "$run_pid" 2>/dev/null || { tail -40 "$work/run.log" >&2; fail "scripts/run.sh ended early"; }
  [ $((SECONDS - start)) -lt 3600 ] || fail "scripts/run.sh: no program after an hour"
  sleep 5
done
say "scripts/run.sh: the program runs after $((SECONDS - start)) s"
end_program /home/newcomer/.local/bin/kestrow
wait "$run_pid" || { tail -40 "$work/run.log" >&2; fail "scripts/run.sh: exit code $? at SIGTERM"; }
[ -x "$root/home/newcomer/.local/bin/kestrow" ] || fail "scripts/run.sh installed no program"

# 4. scripts/test.sh from nothing, all of its stages.
if [ "$skip_tests" = no ]; then
  timed "scripts/test.sh" as_user newcomer "cd kestrow && scripts/test.sh </dev/null" \
    >"$work/test.log" 2>&1 || { tail -60 "$work/test.log" >&2; fail "scripts/test.sh failed"; }
fi
say "passed (logs in $work)"
