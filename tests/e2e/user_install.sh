#!/usr/bin/env bash
# The install under ~/.local that scripts/run.sh makes, and its removal, in a throwaway home (with a
# space in its name): the stripped program and kestrow-pass, the icons, the manual pages and a
# desktop entry that starts the program by its full path, a hint while ~/.local/bin is not on PATH,
# kestrow-pass answering from there, the program started from there writing its settings, and
# scripts/uninstall.sh leaving nothing but the settings (--purge: not even those, nor the entry that
# starts the program at login).
# Usage: user_install.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
source "$here/x_session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-user-install-XXXXXX")
cleanup() {
  [ -n "${program_pid:-}" ] && kill -9 "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A home as a desktop has it, with a cache folder but nothing of Kestrow's; without a runtime folder,
# the program keeps its single-copy lock in the cache folder.
export HOME="$work/home of a user"
mkdir -p "$HOME/.cache"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_RUNTIME_DIR DESTDIR
local_bin=$HOME/.local/bin
program=$local_bin/kestrow
pass=$local_bin/kestrow-pass
record=$HOME/.local/share/kestrow/installed-files
settings=$HOME/.config/Quorvil/Kestrow.reg

# 1. Installed while ~/.local/bin is not on PATH: the hint says so; installed again with it on PATH,
# nothing is said.
PATH=/usr/local/bin:/usr/bin:/bin "$scripts/install-user.sh" "$build" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "install-user.sh failed"; }
grep -qF "$local_bin is not on PATH" "$work/install.log" || fail "no hint about PATH"
PATH=$local_bin:/usr/local/bin:/usr/bin:/bin "$scripts/install-user.sh" "$build" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "install-user.sh failed the second time"; }
! grep -q "not on PATH" "$work/install.log" || fail "a PATH hint with ~/.local/bin on PATH"

# 2. The files: the program and kestrow-pass stripped, the icons, the manual pages, the copyright
# and the desktop entry, which names the program by its full path, quoted for the space.
for installed in "$program" "$pass"; do
  [ -x "$installed" ] || fail "no $installed"
  ! readelf -S "$installed" | grep -qE '\.(symtab|debug_info)' || fail "$installed is not stripped"
done
for icon in 16x16/apps/kestrow.png 48x48/apps/kestrow.png scalable/apps/kestrow.svg; do
  [ -s "$HOME/.local/share/icons/hicolor/$icon" ] || fail "no icon $icon"
done
for page in kestrow kestrow-pass; do
  [ -s "$HOME/.local/share/man/man1/$page.1.gz" ] || fail "no manual page of $page"
done
[ -s "$HOME/.local/share/doc/kestrow/copyright" ] || fail "no copyright file"
entry=$HOME/.local/share/applications/kestrow.desktop
expected_exec="Exec=\"$program\""
exec_line=$(grep '^Exec=' "$entry")
[ "$exec_line" = "$expected_exec" ] || fail "desktop entry: $exec_line, not $expected_exec"

# 3. The record lists every file under ~/.local (itself among them), and only those.
diff <(find "$HOME/.local" ! -type d | sort) <(grep -v '/$' "$record" | sort) >"$work/record.diff" \
  || { cat "$work/record.diff" >&2; fail "the record and the installed files differ"; }

# 4. kestrow-pass answers from its installed place: the usage, a home without browser caches, a
# copy folder that is not there.
"$pass" --help >"$work/pass.out" 2>&1 || fail "kestrow-pass --help: exit code $?"
grep -q '^usage: kestrow-pass' "$work/pass.out" || fail "kestrow-pass --help printed: $(cat "$work/pass.out")"
[ -z "$("$pass" --find-caches)" ] || fail "kestrow-pass found caches in a home without any"
code=0
"$pass" --cache "$HOME/.cache" --copy "$work/no such folder" 2>"$work/pass.err" || code=$?
[ "$code" -eq 1 ] && grep -qF "no such folder" "$work/pass.err" \
  || fail "kestrow-pass with no copy folder: exit code $code, $(cat "$work/pass.err")"

# 5. The program starts from its installed place and writes its settings; SIGTERM ends it with 0.
QT_QPA_PLATFORM=offscreen "$program" >"$work/kestrow.log" 2>&1 &
program_pid=$!
wait_for 20 test -s "$settings" || { cat "$work/kestrow.log" >&2; fail "no settings written"; }
[ -e "$HOME/.cache/Quorvil/TKestrowMainForm.lock" ] || fail "no single-copy lock in the cache folder"
kill -TERM "$program_pid"
wait "$program_pid" || fail "the installed program at SIGTERM: exit code $?"
program_pid=

# 6. The uninstall leaves the settings and nothing else.
"$scripts/uninstall.sh" >"$work/uninstall.log" 2>&1 \
  || { cat "$work/uninstall.log" >&2; fail "uninstall.sh failed"; }
left=$(cd "$HOME" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./.cache ./.config ./.config/Quorvil ./.config/Quorvil/Kestrow.reg " ] \
  || fail "left after the uninstall: $left"
grep -qF "$settings" "$work/uninstall.log" || fail "the uninstall did not say where the settings stay"

# 7. Installed again to start at login: the autostart entry starts the installed program by its
# full path. The uninstall with --purge takes it, and the settings too.
"$scripts/install-user.sh" --autostart "$build" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "install-user.sh --autostart failed after the uninstall"; }
autostart_entry=$HOME/.config/autostart/kestrow.desktop
exec_line=$(grep '^Exec=' "$autostart_entry") || fail "no autostart entry"
[ "$exec_line" = "$expected_exec" ] || fail "autostart entry: $exec_line, not $expected_exec"
"$scripts/uninstall.sh" --purge >"$work/uninstall.log" 2>&1 \
  || { cat "$work/uninstall.log" >&2; fail "uninstall.sh --purge failed"; }
left=$(cd "$HOME" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./.cache ./.config " ] || fail "left after the uninstall with --purge: $left"

echo "User install: all checks passed"
