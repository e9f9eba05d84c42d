# Shared by the desktop scripts: a private X display (Xvfb) with a real tray host, either bare
# with trayer or under a real window manager (openbox) with a panel's tray (tint2), the program's
# settings file, and small polling helpers. Source it; call start_x_session WORKDIR [bare|openbox],
# and stop_x_session on exit.

fail() { echo "FAIL: $*" >&2; exit 1; }

# A command that fails outside a check ends a script under `set -e` without a word: say which.
set -o errtrace
trap 'echo "FAIL: \"$BASH_COMMAND\" ended with $? (${FUNCNAME[0]:-main}, line $LINENO)" >&2' ERR

# Gives the program settings, a single-instance guard and a place to look for browser caches (none)
# of its own under WORKDIR.
use_private_user_folders() {
  export XDG_CONFIG_HOME=$1/config XDG_RUNTIME_DIR=$1/runtime XDG_CACHE_HOME=$1/cache
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

# Writes the per-user settings file under $XDG_CONFIG_HOME with Version "1.4" and the given
# Name=value settings as text values; the rest take their defaults when the program loads them.
write_test_hive() {
  local hive=$XDG_CONFIG_HOME/Quorvil/Kestrow.reg setting
  mkdir -p "$(dirname "$hive")"
  {
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvil\\Kestrow]\n\n'
    printf '[HKEY_CURRENT_USER\\Software\\Quorvil\\Kestrow\\System]\n"Version"="1.4"\n'
    for setting in "$@"; do printf '"%s"="%s"\n' "${setting%%=*}" "${setting#*=}"; done
  } >"$hive"
}

# Polls `$@` every 0.1 s until it succeeds or `seconds` pass; fails then.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# The process has ended: it is gone, or a zombie waiting for this script.
process_ended() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

same_last_write() { [ "$(stat -c %Y "$1")" = "$(stat -c %Y "$2")" ]; }

# Writes two wanted files and an unwanted one (.css) into the cache folder CACHE and waits up to
# SECONDS for the wanted two to be copied into COPY with their last-write time, the other not.
check_new_cache_files_copied() {
  local seconds=$1 cache=$2 copy=$3
  printf 'picture' >"$cache/first.jpg"
  printf '<html>' >"$cache/page.htm"
  printf 'skipped' >"$cache/style.css"
  wait_for "$seconds" test -f "$copy/first.jpg" ||
    fail "first.jpg was not copied by a periodic pass"
  wait_for "$seconds" test -f "$copy/page.htm" || fail "page.htm was not copied"
  same_last_write "$cache/first.jpg" "$copy/first.jpg" || fail "the copy lost its last-write time"
  [ ! -e "$copy/style.css" ] || fail "an unwanted extension was copied"
}

start_x_session() {
  local work=$1 desktop=${2:-bare}
  exec 5>"$work/display"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  wait_for 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  case $desktop in
    bare) start_trayer "$work" ;;
    openbox) start_openbox_and_panel "$work" || return 1 ;;
    *) echo "unknown desktop: $desktop" >&2; return 1 ;;
  esac
  wait_for_tray_host "$work"
}

# A tray host that is not up in time is shown with its log and replaced by trayer (under openbox
# the window manager stays what is tested), so that one slow or failed start on a busy machine
# neither ends the test nor goes unexplained.
wait_for_tray_host() {
  local work=$1
  wait_for 15 tray_host_ready && return 0
  report_tray_host "$work" "did not come up in 15 s"
  kill "$TRAY_HOST_PID" 2>/dev/null || true
  wait "$TRAY_HOST_PID" 2>/dev/null || true
  start_trayer "$work"
  wait_for 30 tray_host_ready && return 0
  report_tray_host "$work" "did not come up either"
  echo "the tray host did not start" >&2
  return 1
}

report_tray_host() {
  local work=$1 what=$2 state=gone
  kill -0 "$TRAY_HOST_PID" 2>/dev/null && state=running
  echo "the tray host ($TRAY_HOST, $state) $what; its log:" >&2
  tail -n 30 "$work/$TRAY_HOST.log" >&2 || true
}

start_trayer() {
  TRAY_HOST=trayer TRAY_HOST_NAME=panel
  trayer --edge bottom --align right --widthtype request --height 24 --transparent false \
    >"$1/trayer.log" 2>&1 &
  TRAY_HOST_PID=$!
}

# openbox with its own default settings, then a tint2 panel that holds nothing but its tray.
start_openbox_and_panel() {
  local work=$1
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  WM_PID=$!
  wait_for 10 window_manager_ready || { echo "openbox did not start" >&2; return 1; }
  start_tint2 "$work"
}

start_tint2() {
  local work=$1
  printf '%s\n' 'panel_items = S' 'panel_position = bottom right horizontal' \
    'panel_size = 200 30' 'systray_icon_size = 24' >"$work/tint2rc"
  TRAY_HOST=tint2 TRAY_HOST_NAME=tint2
  tint2 -c "$work/tint2rc" >"$work/tint2.log" 2>&1 &
  TRAY_HOST_PID=$!
}

window_manager_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

tray_host_ready() { xwininfo -root -tree 2>/dev/null | grep -q "\"$TRAY_HOST_NAME\""; }

stop_x_session() {
  kill "${TRAY_HOST_PID:-}" "${WM_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true
  wait 2>/dev/null || true
}

# What the focused one-line text field of the program holds, selected from its start to its end
# (Windows's edit fields know no Ctrl+A) and read through the clipboard.
focused_field_text() {
  xdotool key --clearmodifiers Home shift+End ctrl+c
  sleep 0.5
  xclip -o -selection clipboard 2>/dev/null || true
}

# A first start (no cache folder in the settings) offers the caches found where the browsers keep
# them; the keys given (Return alone when none: the first row) take one, and the cache folder
# field, which then has the focus, holds its folder. `cache` is the folder as the program shows it.
check_first_start_offer() {
  local cache=$1
  shift
  local keys=("$@")
  [ ${#keys[@]} -gt 0 ] || keys=(Return)
  wait_for 60 window_viewable 'ｷｬｯｼｭﾌｫﾙﾀﾞの選択' || fail "the first start offered no cache"
  xdotool windowactivate --sync "$(xdotool search --name '^ｷｬｯｼｭﾌｫﾙﾀﾞの選択$' | head -n 1)" \
    key --delay 200 "${keys[@]}"
  wait_for 10 main_window_shown || fail "the main window is not shown after the offer"
  local text
  text=$(focused_field_text)
  [ "$text" = "$cache" ] || fail "the cache folder field holds '$text', not '$cache'"
}

# The program's window inside the tray host's window (its tray icon), if it is docked there.
tray_icon_window() {
  xwininfo -root -tree 2>/dev/null | grep -A40 "\"$TRAY_HOST_NAME\"" | grep -i '"kestrow"' |
    awk 'NR == 1 {print $1}'
}

# True once one of the program's windows sits inside the tray host's window.
tray_icon_docked() { [ -n "$(tray_icon_window)" ]; }

# True while the main window is mapped (shown).
window_viewable() { xwininfo -name "$1" 2>/dev/null | grep -q 'IsViewable'; }
main_window_shown() { window_viewable 'Kestrow  Ver 1.4'; }
