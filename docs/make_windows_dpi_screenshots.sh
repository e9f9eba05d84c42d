#!/usr/bin/env bash
# Pictures of the Windows program's windows at 96, 120 and 144 DPI, under wine on a private X
# display, in a wine prefix with none of the Japanese Windows fonts: the settings window, the
# picture-size dialog, the folder browser and a message box of the program (the exit question).
# The locale is KESTROW_LOCALE's, else C.UTF-8, which wine takes as English: what a user of a
# non-Japanese Windows with a larger text size sees; ja_JP.UTF-8 shows a Japanese Windows. Look at
# them for any text cut at a control's edge, controls out of place, or Japanese drawn as boxes. The
# message box is drawn in the system's message font: on Windows that font links to a Japanese face
# in every locale; wine without Windows's fonts has none to link to.
# Usage: docs/make_windows_dpi_screenshots.sh OUTPUT_FOLDER [PATH_TO_KESTROW_EXE [DPI...]]
# (default build-windows/shell/win/kestrow.exe, as scripts/test-windows.sh builds it; DPIs 96 120
# 144). Writes main-DPI.png, picture-size-DPI.png, folder-browser-DPI.png and question-DPI.png
# into OUTPUT_FOLDER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
kestrow=${2:-$here/../build-windows/shell/win/kestrow.exe}
shift $(( $# >= 2 ? 2 : 1 ))
dpis=("${@:-96}")
[ $# -eq 0 ] && dpis=(96 120 144)
source "$here/../tests/e2e/wine_session.sh"

locale=${KESTROW_LOCALE:-C.UTF-8}
export LANG=$locale LC_ALL=$locale
desktop=bare
command -v openbox >/dev/null && desktop=openbox
start_wine_session dpi-shots "$desktop"
mkdir -p "$work/cache" "$work/copy"
store_settings "Version=1.4" "CacheFolder=$(winepath -w "$work/cache")" \
  "CopyFolder=$(winepath -w "$work/copy")"

window_gone() { ! xwininfo -name "$1" >/dev/null 2>&1; }
active_window_other_than() { [ "$(xdotool getactivewindow 2>/dev/null)" != "$1" ]; }
browser_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
shot_window() { import -frame -window "$1" "$2"; }

for dpi in "${dpis[@]}"; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  # The session's server stays up (wineserver -p): each program is waited for by itself.
  wine "$kestrow" >"$work/kestrow-$dpi.log" 2>&1 &
  program_pid=$!
  wait_for 60 window_viewable 'Kestrow  Ver 1.4'
  main=$(xdotool search --name '^Kestrow  Ver 1.4$' | head -n 1)
  xdotool mousemove 0 0   # no control under the pointer
  sleep 2  # let wine paint the controls
  shot_window "$main" "$out/main-$dpi.png"
  # The picture-size button, found by its place in the window's lower right quarter of row four.
  width=$(xwininfo -id "$main" | awk '/Width:/ {print $2}')
  height=$(xwininfo -id "$main" | awk '/Height:/ {print $2}')
  xdotool mousemove --window "$main" $(( width * 375 / 419 )) $(( height * 110 / 261 )) click 1
  wait_for 20 window_viewable '画像ﾌｧｲﾙｻｲｽﾞ設定'
  sleep 1
  dialog=$(xdotool search --name '^画像ﾌｧｲﾙｻｲｽﾞ設定$' | head -n 1)
  shot_window "$dialog" "$out/picture-size-$dpi.png"
  xdotool key --window "$dialog" Escape
  sleep 1
  # The copy folder's 参照 opens the folder browser, which takes the focus.
  xdotool mousemove --window "$main" $(( width * 375 / 419 )) $(( height * 50 / 261 )) click 1
  if wait_for 30 active_window_other_than "$main"; then
    sleep 1
    browser=$(xdotool getactivewindow)
    shot_window "$browser" "$out/folder-browser-$dpi.png"
    xdotool windowactivate --sync "$browser" key Escape
    wait_for 20 browser_gone "$browser"
  else
    echo "the folder browser did not come up at $dpi DPI" >&2
  fi
  # 終  了 asks whether to end: the program's own message box.
  xdotool mousemove --window "$main" $(( width * 375 / 419 )) $(( height * 211 / 261 )) click 1
  wait_for 20 window_viewable '終了確認'
  sleep 1
  box=$(xdotool search --name '^終了確認$' | head -n 1)
  shot_window "$box" "$out/question-$dpi.png"
  xdotool key --window "$box" Tab space   # from the default No to Yes
  wait_for 20 window_gone 'Kestrow  Ver 1.4' || kill "$program_pid"
  wait "$program_pid" || true
  program_pid=
done
echo "pictures written to $out"
