#!/usr/bin/env bash
# kestrow.exe under wine on a real X display with a real tray host.
# bare (an X server with trayer, no window manager): the first start writes the settings' defaults
# into the registry, a second start ends with 0 and brings the first copy back from the tray, an
# auto-started run goes to the tray and copies files written into the cache folder with their
# last-write time, and a plain close message (taskkill without /f) ends the program with 0.
# openbox (a real window manager, which alone can minimise wine's windows, with tint2's tray): a
# start minimised (start /min) shows the window minimised, never on the screen, until a second
# start restores it; an auto start from there goes to the tray and copies as from a plain start; a
# first start offers the Chrome caches laid where Chrome keeps them, all of them together first,
# and the keyboard's choice fills the cache folder field.
# Usage: windows_desktop_e2e.sh KESTROW_EXE [bare|openbox]
set -euo pipefail
kestrow=$1
desktop=${2:-bare}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_session.sh"

stored() { wine reg query "$SETTINGS_KEY" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { print $3 }'; }
has_setting() { [ "$(stored "$1")" = "$2" ]; }
store() { store_settings "$1=$2"; }
main_window_gone_from_sight() { ! main_window_shown; }
# Wine docks its tray icons as windows of its explorer inside the tray host's panel.
tray_icon_docked() {
  xwininfo -root -tree 2>/dev/null | grep -A40 "\"$TRAY_HOST_NAME\"" | grep -q '"explorer.exe"'
}
main_window_minimised() {
  xprop -id "$(xdotool search --name 'Kestrow  Ver 1.4' | head -n 1)" WM_STATE 2>/dev/null |
    grep -q 'window state: Iconic'
}

start_wine_session windows-desktop "$desktop"

start_program() {
  wine "$kestrow" >"$work/kestrow.log" 2>&1 &
  program_pid=$!
}

# As Windows starts a program from a minimised shortcut; start waits and ends with its exit code.
start_program_minimised() {
  wine start /wait /min "$(winepath -w "$kestrow")" >"$work/kestrow.log" 2>&1 &
  program_pid=$!
}

# Sends the plain close message. wine's taskkill now and then finds no window of the program to send
# it to (it says so and fails) while the program runs on: what it said is shown, and it tries again.
send_close_message() {
  local said
  said=$(wine taskkill /im kestrow.exe 2>&1) && return 0
  echo "taskkill: $(printf '%s' "$said" | tr -d '\r')" >&2
  process_ended "$program_pid"
}

# The program's processes in this test's prefix (other tests run it in prefixes of their own).
program_processes() {
  local pid
  for pid in $(pgrep -x kestrow.exe); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  return 0
}
program_gone() { [ -z "$(program_processes)" ]; }

# Ends the program with a plain close message and checks its exit code. The next start must find
# it gone: `start /wait` may end while the program's own process is still ending, and a start
# meanwhile would hand over to it and end.
close_program() {
  wait_for 20 send_close_message || fail "taskkill could not close kestrow.exe"
  local code=0
  wait "$program_pid" || code=$?
  program_pid=
  [ "$code" -eq 0 ] || fail "a plain close ended the program with $code"
  wait_for 30 program_gone || fail "kestrow.exe still runs after its close: $(program_processes)"
}

# The IconStart run: new files in the cache folder are copied with their last-write time.
prepare_auto_start() {
  mkdir -p "$work/cache" "$work/copy"
  store CacheFolder "$(winepath -w "$work/cache")"
  store CopyFolder "$(winepath -w "$work/copy")"
  store MinSize 0
  # The auto start's apply writes it back; a first start that had not yet written it leaves none.
  wine reg delete "$SETTINGS_KEY" /v ExtendAll /f >/dev/null 2>&1 || true
  store ScanTime 1
  store IconStart 1
}

check_auto_start_copies() {
  wait_for 60 main_window_gone_from_sight || fail "the auto start left the window shown"
  wait_for 30 has_setting ExtendAll 0 || fail "the auto start did not keep the settings"
  sleep 2  # files written from now on are stamped after the run's start, even seconds included
  check_new_cache_files_copied 30 "$work/cache" "$work/copy"
}

bare_desktop_checks() {
  # 1. The first start writes the defaults and shows the window.
  start_program
  wait_for 60 has_setting ScanTime 60 || fail "the first start did not write ScanTime 60"
  has_setting ExtendName htm,jpg,gif || fail "ExtendName default: $(stored ExtendName)"
  has_setting MaxWidth 2000 || fail "MaxWidth default: $(stored MaxWidth)"
  wait_for 30 main_window_shown || fail "the main window was not shown"
  wait_for 30 tray_icon_docked || fail "the tray icon is not docked in the tray host"

  # 2. Alt+F4 (the close command) puts it into the tray; a second start ends with 0 and brings the
  # first back.
  window=$(xdotool search --name 'Kestrow  Ver 1.4' | head -n 1)
  xdotool windowfocus "$window" key --window "$window" alt+F4
  wait_for 30 main_window_gone_from_sight || fail "Alt+F4 did not put the window into the tray"
  kill -0 "$program_pid" || fail "Alt+F4 ended the program"
  timeout 60 wine "$kestrow" >/dev/null 2>&1 || fail "the second start did not end with 0"
  kill -0 "$program_pid" || fail "the first copy ended"
  wait_for 30 main_window_shown || fail "the second start did not bring the first copy back"
  close_program

  # 3. IconStart with a scan every second: to the tray at once, new files copied with their times.
  prepare_auto_start
  start_program
  check_auto_start_copies
  close_program
}

# A first start with no cache folder in the settings (an offer taken without OK stores none).
offer_once() {
  wine reg delete "$SETTINGS_KEY" /v CacheFolder /f >/dev/null 2>&1 || true
  start_program
  check_first_start_offer "$@"
  close_program
}

# A first start offers the Chrome caches laid where Chrome keeps them on Windows: first all of them
# together, which takes %LOCALAPPDATA% itself, then each profile's on its own row.
offer_checks() {
  local local_app_data_shown local_app_data profile
  local_app_data_shown=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
  local_app_data=$(winepath -u "$local_app_data_shown")
  for profile in Default "Profile 1"; do
    mkdir -p "$local_app_data/Google/Chrome/User Data/$profile/Cache"
    cp -r "$here/../fixtures/browser-caches/chromium/Cache/Cache_Data" \
      "$local_app_data/Google/Chrome/User Data/$profile/Cache/"
  done
  profile="$local_app_data/Google/Chrome/User Data/Default"
  store IconStart 0
  offer_once "$local_app_data_shown"
  offer_once "$(winepath -w "$profile/Cache")" Down Return
}

window_manager_checks() {
  # 1. Minimised: the window stays off the screen until a second start restores it.
  start_program_minimised
  wait_for 60 has_setting ScanTime 60 || fail "the minimised start did not write ScanTime 60"
  wait_for 30 main_window_minimised || fail "the window was not minimised"
  main_window_gone_from_sight || fail "the minimised window is on the screen"
  wait_for 30 tray_icon_docked || fail "the tray icon is not docked in the tray host"
  timeout 60 wine "$kestrow" >/dev/null 2>&1 || fail "the second start did not end with 0"
  wait_for 30 main_window_shown || fail "the second start did not restore the minimised copy"
  close_program

  # 2. Minimised with IconStart: to the tray and copying, as from a plain start.
  prepare_auto_start
  start_program_minimised
  check_auto_start_copies
  close_program
}

case $desktop in
  bare) bare_desktop_checks ;;
  openbox) window_manager_checks; offer_checks ;;
  *) fail "unknown desktop: $desktop" ;;
esac
echo "Windows desktop end-to-end ($desktop): all checks passed"
