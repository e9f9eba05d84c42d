# Shared by the scripts that run kestrow.exe under wine on a private X display: x_session.sh's
# display and tray host, a scratch folder ($work) that holds a wine prefix of its own, and the
# program's settings in that prefix's registry. Source it and call
# start_wine_session NAME [bare|openbox]; everything it starts ends when the script exits, the
# program started as $program_pid included.

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

SETTINGS_KEY='HKCU\Software\Quorvil\Kestrow\System'

start_wine_session() {
  local name=$1 desktop=${2:-bare}
  work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-$name-XXXXXX")
  # No mono or gecko: the program needs neither, and their installers would stall wineboot.
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap end_wine_session EXIT
  start_x_session "$work" "$desktop"
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot --init >"$work/wineboot.log" 2>&1 ||
    fail "wineboot --init ended with $?: $(tail -n 20 "$work/wineboot.log")"
}

end_wine_session() {
  [ -n "${program_pid:-}" ] && kill -9 "$program_pid" 2>/dev/null
  # Waited for: wine keeps a server's socket in a folder named after the prefix's inode, which the
  # next prefix made may get again while this server is still ending.
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  stop_x_session
  rm -rf "$work"
}

# Stores each Name=value as a text value of the program's settings.
store_settings() {
  local setting
  for setting; do
    wine reg add "$SETTINGS_KEY" /v "${setting%%=*}" /d "${setting#*=}" /f >/dev/null 2>&1 ||
      fail "could not store the setting $setting"
  done
}
