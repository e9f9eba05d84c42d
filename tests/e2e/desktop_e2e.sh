#!/usr/bin/env bash
# The real program on a real X display with a real tray host: the tray icon appears, an auto-started
# run copies files written into the cache folder after start with their last-write time, a second
# start ends at once with 0, and SIGTERM during a run makes the last pass and exits 0.
# Usage: desktop_e2e.sh PATH_TO_KESTROW
set -euo pipefail
kestrow=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-e2e-XXXXXX")
cleanup() {
  [ -n "${program_pid:-}" ] && kill -9 "$program_pid" 2>/dev/null
  stop_x_session
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$work/cache" "$work/copy"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

write_hive() {  # scan interval in seconds
  write_test_hive "CacheFolder=$work/cache" "CopyFolder=$work/copy" "ExtendName=htm,jpg,gif" \
    "MinSize=0" "ScanTime=$1" "IconStart=1"
}

# Starts the program and waits until its auto start has applied the settings (the apply writes
# every value back, among them ExtendAll, which write_hive leaves out) and gone to the tray.
start_program() {
  "$kestrow" >"$work/kestrow.log" 2>&1 &
  program_pid=$!
  wait_for 20 grep -q '"ExtendAll"' "$XDG_CONFIG_HOME/Quorvil/Kestrow.reg" \
    || fail "the auto start did not apply the settings"
  wait_for 10 tray_icon_docked || fail "the tray icon is not docked in the tray host"
  main_window_shown && fail "the auto start left the main window shown"
  sleep 2  # files written from now on are stamped after the run's start, even seconds included
}

same_last_write() { [ "$(stat -c %Y "$1")" = "$(stat -c %Y "$2")" ]; }

start_x_session "$work"

# 1. Auto start, tray icon, periodic copies.
write_hive 1
start_program
printf 'picture' >"$work/cache/first.jpg"
printf '<html>' >"$work/cache/page.htm"
printf 'skipped' >"$work/cache/style.css"
wait_for 10 test -f "$work/copy/first.jpg" || fail "first.jpg was not copied by a periodic pass"
wait_for 10 test -f "$work/copy/page.htm" || fail "page.htm was not copied"
same_last_write "$work/cache/first.jpg" "$work/copy/first.jpg" || fail "the copy lost its last-write time"
[ ! -e "$work/copy/style.css" ] || fail "an unwanted extension was copied"

# 2. A second start ends at once with 0 and leaves the first running.
start=$(date +%s%N)
timeout 10 "$kestrow" >/dev/null 2>&1 || fail "the second start did not exit with 0"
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
printf 'late' >"$work/cache/last.gif"
kill -TERM "$program_pid"
wait "$program_pid" || fail "SIGTERM during a run: exit code $?"
program_pid=
[ -f "$work/copy/last.gif" ] || fail "the last pass at SIGTERM did not copy last.gif"
same_last_write "$work/cache/last.gif" "$work/copy/last.gif" || fail "the last copy lost its last-write time"

echo "desktop end-to-end: all checks passed"
