#!/usr/bin/env bash
# Pictures of the Windows program's two windows at 96, 120 and 144 DPI, under wine on a private X
# display, in a wine prefix with a non-Japanese locale (C.UTF-8: wine takes it as English) and none
# of the Japanese Windows fonts: what a user of a non-Japanese Windows with a larger text size sees. Look at them for any text cut at a
# control's edge, or Japanese drawn as boxes. Also a message box of the program (the exit question),
# drawn in the system's message font: on Windows that font links to a Japanese face in every
# locale; wine without Windows's fonts has none to link to.
# Usage: docs/make_windows_dpi_screenshots.sh OUTPUT_FOLDER [PATH_TO_KESTROW_EXE [DPI...]]
# (default build-windows/shell/win/kestrow.exe, as scripts/test-windows.sh builds it; DPIs 96 120
# 144). Writes main-DPI.png, picture-size-DPI.png and question-DPI.png into OUTPUT_FOLDER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
kestrow=${2:-$here/../build-windows/shell/win/kestrow.exe}
shift $(( $# >= 2 ? 2 : 1 ))
dpis=("${@:-96}")
[ $# -eq 0 ] && dpis=(96 120 144)
source "$here/../tests/e2e/wine_session.sh"

export LANG=C.UTF-8 LC_ALL=C.UTF-8
desktop=bare
command -v openbox >/dev/null && desktop=openbox
start_wine_session dpi-shots "$desktop"
mkdir -p "$work/cache" "$work/copy"
store_settings "Version=1.4" "CacheFolder=$(winepath -w "$work/cache")" \
  "CopyFolder=$(winepath -w "$work/copy")"

window_gone() { ! xwininfo -name "$1" >/dev/null 2>&1; }
shot_window() { import -frame -window "$1" "$2"; }

for dpi in "${dpis[@]}"; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver -w
  wine "$kestrow" >"$work/kestrow-$dpi.log" 2>&1 &
  wait_for 60 window_viewable 'Kestrow  Ver 1.4'
  main=$(xdotool search --name '^Kestrow  Ver 1.4$' | head -n 1)
  sleep 1  # let wine paint the controls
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
  # 終  了 asks whether to end: the program's own message box.
  xdotool mousemove --window "$main" $(( width * 375 / 419 )) $(( height * 211 / 261 )) click 1
  wait_for 20 window_viewable '終了確認'
  sleep 1
  box=$(xdotool search --name '^終了確認$' | head -n 1)
  shot_window "$box" "$out/question-$dpi.png"
  xdotool key --window "$box" Tab space   # from the default No to Yes
  wait_for 20 window_gone 'Kestrow  Ver 1.4' || wineserver -k
  wineserver -w
done
echo "pictures written to $out"
