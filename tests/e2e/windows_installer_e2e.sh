#!/usr/bin/env bash
# The Windows installer under wine, in a fresh prefix of its own without a display: a silent
# install puts both programs and the README into the user's programs folder, a Start menu shortcut
# to the program, an entry among the installed programs and no sign-in start; the program starts
# from there; an install over the running program closes it first and, asked for, adds the sign-in
# start; a silent uninstall takes all of it away and keeps the settings, and one asked to purge
# takes the settings too.
# Usage: windows_installer_e2e.sh KESTROW_SETUP_EXE FIND_WINDOW_EXE
set -euo pipefail
setup=$1
find_window=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-installer-e2e.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null
  # Waited for: wine keeps a server's socket in a folder named after the prefix's inode, which the
  # next prefix made may get again while this server is still ending.
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
# Windows without a display: wine's null graphics driver, taken when the server starts again.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w

UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrow'
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
SETTINGS_KEY='HKCU\Software\Quorvil\Kestrow\System'

windows_folder() {  # environment variable -> its folder as a Linux path
  winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"
}
programs=$(windows_folder LOCALAPPDATA)/Programs/Kestrow
shortcut=$(windows_folder APPDATA)/Microsoft/Windows/Start\ Menu/Programs/Kestrow.lnk
program_windows_path=$(winepath -w "$programs/kestrow.exe")

value_of() {  # key, value name -> the value's data, or nothing
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }'
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }

install() {  # installer options
  wine "$setup" /S "$@" || fail "the installer ended with $? (options: $*)"
}

# The uninstaller runs from a copy of itself, so that it can remove its own file: done when the
# folder has gone.
uninstall() {  # uninstaller options
  wine "$programs/uninstall.exe" /S "$@" || fail "the uninstaller ended with $?"
  for _ in $(seq 1 120); do
    [ -e "$programs" ] || return 0
    sleep 0.5
  done
  fail "the programs folder is still there after the uninstall: $(ls -A "$programs")"
}

# ---- a silent install

install
for file in kestrow.exe kestrow-pass.exe README.md uninstall.exe; do
  [ -s "$programs/$file" ] || fail "$file is not in the user's programs folder"
done
[ -f "$shortcut" ] || fail "no Start menu shortcut"
# The shortcut's target, in one of the encodings a shortcut keeps it in.
shortcut_texts=$(strings -a "$shortcut"; strings -a -el "$shortcut")
grep -qiF "$program_windows_path" <<<"$shortcut_texts" ||
  fail "the shortcut does not lead to the installed program"
[ "$(value_of "$UNINSTALL_KEY" DisplayName)" = Kestrow ] || fail "no entry among the installed programs"
[[ "$(value_of "$UNINSTALL_KEY" UninstallString)" == *'\uninstall.exe"' ]] ||
  fail "the entry has no uninstaller: $(value_of "$UNINSTALL_KEY" UninstallString)"
[ -n "$(value_of "$UNINSTALL_KEY" DisplayVersion)" ] || fail "the entry has no version"
[ -z "$(value_of "$RUN_KEY" Kestrow)" ] || fail "the sign-in start is ticked by default"

# ---- the program from where it went, and an install over it

wine "$programs/kestrow.exe" >/dev/null 2>&1 &
program_pid=$!
wine "$find_window" TKestrowMainForm 60 || fail "the installed program showed no window"
wine reg add "$SETTINGS_KEY" /v MinSize /d 7 /f >/dev/null 2>&1

install /AUTOSTART
for _ in $(seq 1 60); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$program_pid" 2>/dev/null && fail "the install over the running program left it running"
program_pid=
[ "$(value_of "$RUN_KEY" Kestrow)" = "\"$program_windows_path\"" ] ||
  fail "the sign-in start asked for is: $(value_of "$RUN_KEY" Kestrow)"

# ---- uninstall: everything but the settings

uninstall
[ ! -e "$shortcut" ] || fail "the uninstall left the shortcut"
has_key "$UNINSTALL_KEY" && fail "the uninstall left the entry among the installed programs"
[ -z "$(value_of "$RUN_KEY" Kestrow)" ] || fail "the uninstall left the sign-in start"
[ "$(value_of "$SETTINGS_KEY" MinSize)" = 7 ] || fail "the uninstall took the settings"

# ---- uninstall asked to purge: the settings too

install
uninstall /PURGE
has_key "$SETTINGS_KEY" && fail "the purge left the settings"
echo "PASS: silent install, shortcut, entries, start from the installed place, install over the running program, uninstall with and without the settings"
