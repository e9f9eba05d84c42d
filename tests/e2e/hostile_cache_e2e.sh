#!/usr/bin/env bash
# The real programs on a SQL cache built to hang its reader (its `resources` a view of endless
# rows): `kestrow-pass --find-caches` lists it and ends, and the desktop program, running passes
# over it every second, ends within a second of SIGTERM. Needs no display (Qt's offscreen platform).
# Usage: hostile_cache_e2e.sh PATH_TO_KESTROW PATH_TO_KESTROW_PASS
set -euo pipefail
kestrow=$1
kestrow_pass=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-hostile-XXXXXX")
cleanup() {
  [ -n "${program_pid:-}" ] && kill -9 "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

use_private_user_folders "$work"
export HOME=$work/home QT_QPA_PLATFORM=offscreen
cache=$XDG_CACHE_HOME/chromium/Default/Cache
mkdir -p "$HOME" "$cache/Cache_Data" "$work/copy"
printf x >"$cache/Cache_Data/index"
cp "$here/../fixtures/hostile-sql/sqldb0" "$cache/Cache_Data/sqldb0"

timeout 10 "$kestrow_pass" --find-caches >"$work/found" \
  || fail "kestrow-pass --find-caches did not end on the hostile cache"
grep -qF "$cache" "$work/found" || fail "the hostile cache is not listed: $(cat "$work/found")"

write_test_hive "CacheFolder=$cache" "CopyFolder=$work/copy" "MinSize=0" "ScanTime=1" "IconStart=1"
"$kestrow" >"$work/kestrow.log" 2>&1 &
program_pid=$!
wait_for 20 grep -q '"ExtendAll"' "$XDG_CONFIG_HOME/Quorvil/Kestrow.reg" \
  || fail "the auto start did not apply the settings: $(cat "$work/kestrow.log")"
# Passes start every second: by now some have met the hostile cache.
sleep 3
process_ended "$program_pid" && fail "the program ended by itself: $(cat "$work/kestrow.log")"
kill -TERM "$program_pid"
wait_for 1 process_ended "$program_pid" || fail "the program did not end within a second of SIGTERM"
wait "$program_pid" || fail "the program ended with status $? on SIGTERM"
program_pid=
echo "PASS"
