#!/usr/bin/env bash
# Takes the Windows program's pictures in docs/ from kestrow.exe under wine on a private X display
# with a tray host: the main window, the picture-size dialog and the window during a run.
# Usage: docs/make_windows_screenshots.sh [PATH_TO_KESTROW_EXE]
# (default build-windows/shell/win/kestrow.exe, as scripts/test-windows.sh builds it).
# Uses openbox for window frames when it is installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kestrow=${1:-$here/../build-windows/shell/win/kestrow.exe}
source "$here/../tests/e2e/wine_session.sh"

desktop=bare
command -v openbox >/dev/null && desktop=openbox
start_wine_session windows-shots "$desktop"
mkdir -p "$work/cache" "$work/copy"
# Wine has none of the Japanese Windows fonts; the Japanese Gothic face stands in for them.
for face in 'ＭＳ Ｐゴシック' 'MS Shell Dlg' 'MS Shell Dlg 2' Tahoma 'MS Sans Serif'; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'Noto Sans CJK JP' /f \
    >/dev/null 2>&1
done
cp "$here/../tests/fixtures/pictures/"*.{jpg,gif} "$work/cache/" 2>/dev/null || true
store_settings "Version=1.4" "CacheFolder=$(winepath -w "$work/cache")" \
  "CopyFolder=$(winepath -w "$work/copy")" "MinSize=0" "OldCacheCopy=1"

wine "$kestrow" >"$work/kestrow.log" 2>&1 &
wait_for 60 window_viewable 'Kestrow  Ver 1.4'
main=$(xdotool search --name '^Kestrow  Ver 1.4$' | head -n 1)
sleep 1  # let wine paint the controls

shot_window() {  # window id, file
  import -frame -window "$1" "$here/$2"
}
click_in() {  # window id, x, y within its client area
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

shot_window "$main" windows-main-window.png
click_in "$main" 375 110  # 画像サイズ
wait_for 20 window_viewable '画像ﾌｧｲﾙｻｲｽﾞ設定'
sleep 1
dialog=$(xdotool search --name '^画像ﾌｧｲﾙｻｲｽﾞ設定$' | head -n 1)
shot_window "$dialog" windows-picture-size-dialog.png
xdotool key --window "$dialog" Escape
sleep 1
click_in "$main" 45 211   # 開始
wait_for 20 test -n "$(ls -A "$work/copy")" || true
sleep 1
shot_window "$main" windows-main-window-running.png
echo "pictures written to $here"
