# Shared by the desktop scripts: a private X display (Xvfb) with a real tray host (trayer), the
# program's settings file, and small polling helpers. Source it; call start_x_session WORKDIR, and
# stop_x_session on exit.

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

start_x_session() {
  local work=$1
  exec 5>"$work/display"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  wait_for 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  trayer --edge bottom --align right --widthtype request --height 24 --transparent false \
    >"$work/trayer.log" 2>&1 &
  TRAYER_PID=$!
  wait_for 10 tray_host_ready || { echo "the tray host did not start" >&2; return 1; }
}

tray_host_ready() { xwininfo -root -tree 2>/dev/null | grep -q '"panel"'; }

stop_x_session() {
  kill "${TRAYER_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true
  wait 2>/dev/null || true
}

# True once one of the program's windows sits inside the tray host's window.
tray_icon_docked() { xwininfo -root -tree 2>/dev/null | grep -A40 '"panel"' | grep -qi '"kestrow"'; }

# True while the main window is mapped (shown).
main_window_shown() { xwininfo -name 'Kestrow  Ver 1.4' 2>/dev/null | grep -q 'IsViewable'; }
