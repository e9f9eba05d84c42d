#!/usr/bin/env bash
# Takes the pictures in docs/ from the real program on a private X display with a tray host:
# the main window, the picture-size dialog, the window during a run, and the program in the tray
# with its menu open. Usage: docs/make_screenshots.sh [PATH_TO_KESTROW] (default build/shell/kestrow).
# Uses openbox for window frames when it is installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kestrow=${1:-$here/../build/shell/kestrow}
source "$here/../tests/e2e/x_session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-shots-XXXXXX")
cleanup() {
  [ -n "${program_pid:-}" ] && kill -9 "$program_pid" 2>/dev/null
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  stop_x_session
  rm -rf "$work"
}
trap cleanup EXIT

use_private_user_folders "$work"
mkdir -p "$work/cache" "$work/copy"
cp "$here/../tests/fixtures/pictures/"*.{jpg,gif} "$work/cache/" 2>/dev/null || true
write_test_hive "CacheFolder=$work/cache" "CopyFolder=$work/copy" "MinSize=0" "OldCacheCopy=1"

start_x_session "$work"
if command -v openbox >/dev/null; then
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 1
fi

"$kestrow" >"$work/kestrow.log" 2>&1 &
program_pid=$!
wait_for 20 main_window_shown
sleep 1
main=$(xdotool search --name '^Kestrow  Ver 1.4$' | head -n 1)

shot_window() {  # window id, file
  import -frame -window "$1" "$here/$2"
}
click_in() {  # window id, x, y within its client area
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 1
}

shot_window "$main" main-window.png
click_in "$main" 375 110  # 画像サイズ
dialog=$(xdotool search --name '^画像ﾌｧｲﾙｻｲｽﾞ設定$' | head -n 1)
shot_window "$dialog" picture-size-dialog.png
xdotool key --window "$dialog" Escape
sleep 1
click_in "$main" 45 211   # 開始
shot_window "$main" main-window-running.png

xdotool windowminimize "$main"
sleep 1
tray_icon=$(xwininfo -root -tree | grep -A40 '"panel"' | grep -i '"kestrow"' | head -n 1 | awk '{print $1}')
eval "$(xdotool getwindowgeometry --shell "$tray_icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 1
import -window root -crop 320x140+704+628 "$here/tray-menu.png"
echo "pictures written to $here"
