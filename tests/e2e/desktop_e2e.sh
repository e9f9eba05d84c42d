#!/usr/bin/env bash
# The real program on a real X display with a real tray host.
# bare (an X server with trayer, no window manager): the tray icon appears, an auto-started run
# copies files written into the cache folder after start with their last-write time, a second start
# ends at once with 0, SIGTERM during a run makes the last pass and exits 0, and SIGTERM while the
# notice of a settings file set aside is up ends the program at once.
# openbox (a real window manager with tint2's tray): the window comes back from the tray and stays
# up, again and again, whichever way it was put away (the close command, the window manager's
# minimise) and brought back (a second start, a double click on the icon, the icon's menu); a first
# start offers the browser caches it finds, all of them together first, and the keyboard's choice
# fills the cache folder field.
# Usage: desktop_e2e.sh PATH_TO_KESTROW [bare|openbox]
set -euo pipefail
kestrow=$1
desktop=${2:-bare}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-e2e-XXXXXX")
cleanup() {
  [ -n "${program_pid:-}" ] && kill -9 "$program_pid" 2>/dev/null
  stop_x_session
  rm -rf "$work"
}
trap cleanup EXIT

use_private_user_folders "$work"
mkdir -p "$work/cache" "$work/copy"

write_hive() {  # scan interval in seconds
  write_test_hive "CacheFolder=$work/cache" "CopyFolder=$work/copy" "ExtendName=htm,jpg,gif" \
    "MinSize=0" "ScanTime=$1" "IconStart=1"
}

main_window_hidden() { ! main_window_shown; }

# Starts the program and waits until its auto start has applied the settings (the apply writes
# every value back, among them ExtendAll, which write_hive leaves out) and gone to the tray.
start_program() {
  "$kestrow" >"$work/kestrow.log" 2>&1 &
  program_pid=$!
  wait_for 20 grep -q '"ExtendAll"' "$XDG_CONFIG_HOME/Quorvil/Kestrow.reg" \
    || fail "the auto start did not apply the settings"
  wait_for 10 tray_icon_docked || fail "the tray icon is not docked in the tray host"
  main_window_hidden || fail "the auto start left the main window shown"
}

# Files written from now on are stamped after the run's start, even seconds included.
wait_past_the_run_start() { sleep 2; }

bare_desktop_checks() {
  # 1. Auto start, tray icon, periodic copies.
  write_hive 1
  start_program
  wait_past_the_run_start
  check_new_cache_files_copied 10 "$work/cache" "$work/copy"

  # 2. A second start ends at once with 0 and leaves the first running. What is timed is the
  # program's own way out, not a sanitizer build's leak check at its exit.
  start=$(date +%s%N)
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 10 "$kestrow" >/dev/null 2>&1 \
    || fail "the second start did not exit with 0"
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  [ "$elapsed_ms" -lt 2000 ] || fail "the second start took ${elapsed_ms} ms"
  kill -0 "$program_pid" || fail "the first copy ended"
  wait_for 10 main_window_shown || fail "the second start did not bring the first copy forward"

  kill -TERM "$program_pid"
  wait "$program_pid" || fail "SIGTERM: exit code $?"
  program_pid=

  # 3. SIGTERM during a run whose next periodic pass is an hour away: only the last pass can copy.
  write_hive 3600
  start_program
  wait_past_the_run_start
  printf 'late' >"$work/cache/last.gif"
  kill -TERM "$program_pid"
  wait "$program_pid" || fail "SIGTERM during a run: exit code $?"
  program_pid=
  [ -f "$work/copy/last.gif" ] || fail "the last pass at SIGTERM did not copy last.gif"
  same_last_write "$work/cache/last.gif" "$work/copy/last.gif" || fail "the last copy lost its last-write time"

  # 4. SIGTERM while the notice of a settings file set aside waits for the user: the program ends
  # at once, without anybody closing the notice. Before the notice is closed the main window is not
  # shown, so the window of the program's title is the notice.
  printf 'no hive' >"$XDG_CONFIG_HOME/Quorvil/Kestrow.reg"
  "$kestrow" >"$work/kestrow.log" 2>&1 &
  program_pid=$!
  wait_for 20 main_window_shown || fail "the notice of the settings file set aside is not shown"
  ls "$XDG_CONFIG_HOME/Quorvil" | grep -q '^Kestrow\.reg\.unreadable-' ||
    fail "the settings file was not set aside"
  kill -TERM "$program_pid"
  wait_for 5 process_ended "$program_pid" ||
    fail "SIGTERM while the notice was up did not end the program"
  wait "$program_pid" || fail "SIGTERM while the notice was up: exit code $?"
  program_pid=
}

main_window_id() { xwininfo -name 'Kestrow  Ver 1.4' | awk '/Window id/ {print $4}'; }

# True while `$@` keeps succeeding for `seconds` of wall-clock time, polled every 0.05 s; false at
# its first failure.
keeps_true() {
  local until=$((${EPOCHREALTIME/./} + $1 * 1000000))
  shift
  while [ "${EPOCHREALTIME/./}" -lt "$until" ]; do
    "$@" || return 1
    sleep 0.05
  done
}

# The tray icon's menu: one of the program's windows straight under the root, shown.
tray_menu_shown() {
  local id
  for id in $(xwininfo -root -children | awk '/"kestrow": \("kestrow"/ {print $1}'); do
    xwininfo -id "$id" | grep -q IsViewable && return 0
  done
  return 1
}

# The ways back from the tray. A click on the tray icon comes as a person's does, a moment after the
# pointer reached the icon: a right button pressed the instant it arrives opens no menu (7 of 10
# times under openbox; none of 30 with the pause), which is the synthetic pointer's doing, not the
# program's: a second right-click at the same spot opens the menu.
restore_by_second_start() { timeout 10 "$kestrow" >/dev/null 2>&1 || fail "a second start failed"; }
click_tray_icon() { xdotool mousemove --window "$(tray_icon_window)" 12 12 sleep 0.3 click "$@"; }
restore_by_double_click() { click_tray_icon --repeat 2 --delay 100 1; }
restore_by_menu() {
  click_tray_icon 3
  wait_for 5 tray_menu_shown || fail "the tray menu did not open"
  xdotool key r  # 元のｻｲｽﾞに戻す(&R)
}

# The ways into it: the close command (the program minimises, then hides the window) and the
# window manager's own minimise.
close_main_window() { xdotool windowactivate --sync "$(main_window_id)" key alt+F4; }
minimise_main_window() { xdotool windowminimize "$(main_window_id)"; }

window_manager_checks() {
  # 4. Every way back from the tray after every way into it leaves the window up, also the first
  # one after the auto start.
  write_hive 3600
  start_program
  local restores=20 stayed=0 round restore
  local restore_ways=(restore_by_second_start restore_by_double_click restore_by_menu)
  local put_away_ways=(close_main_window minimise_main_window)
  for ((round = 0; round < restores; round++)); do
    restore=${restore_ways[round % ${#restore_ways[@]}]}
    "$restore"
    if wait_for 5 main_window_shown && keeps_true 1 main_window_shown; then
      stayed=$((stayed + 1))
      "${put_away_ways[round % ${#put_away_ways[@]}]}"
      wait_for 10 main_window_hidden || fail "the window did not go into the tray"
    else
      echo "restore $((round + 1)) by $restore: the window went back into the tray" >&2
    fi
  done
  echo "restores that stayed up: $stayed of $restores"
  [ "$stayed" -eq "$restores" ] || fail "$((restores - stayed)) of $restores restores went back into the tray"

  kill -TERM "$program_pid"
  wait "$program_pid" || fail "SIGTERM: exit code $?"
  program_pid=
}

# A first start with the settings file as the offer left it: without a cache folder.
offer_once() {
  "$kestrow" >"$work/kestrow.log" 2>&1 &
  program_pid=$!
  check_first_start_offer "$@"
  kill -TERM "$program_pid"
  wait "$program_pid" || fail "SIGTERM after the offer: exit code $?"
  program_pid=
}

offer_checks() {
  # 5. The first start offers the browser caches found under the user's cache folder: first all of
  # them together, which takes the cache folder itself, then each on its own row.
  local firefox=$XDG_CACHE_HOME/mozilla/firefox/e2e.default-esr
  local chromium=$XDG_CACHE_HOME/chromium/Default
  mkdir -p "$firefox" "$chromium"
  cp -r "$here/../fixtures/browser-caches/firefox/cache2" "$firefox/"
  cp -r "$here/../fixtures/browser-caches/chromium/Cache" "$chromium/"
  write_test_hive "CopyFolder=$work/copy"
  offer_once "$XDG_CACHE_HOME"
  offer_once "$firefox/cache2" Down Return
  offer_once "$chromium/Cache" Down Down Return
}

start_x_session "$work" "$desktop"
case $desktop in
  bare) bare_desktop_checks ;;
  openbox) window_manager_checks; offer_checks ;;
esac
echo "desktop end-to-end ($desktop): all checks passed"
