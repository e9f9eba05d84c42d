#!/usr/bin/env bash
# The real program copies a video while the real Chromium plays it. The program runs on a private X
# display with a tray host, its cache folder Chromium's cache, and a pass every second; Chromium,
# headless with a profile and disk cache of its own, plays a page from a local site that answers
# Range requests (tests/fixtures/browser-caches/serve_media.py) until the video is buffered whole.
# The video then arrives in the copy folder byte-identical to the file served, alone, and Chromium
# is still running. The file served is the WebM of the media fixtures, taken from the Firefox entry
# that holds it whole and checked against its digest there.
# Exits 77 (skipped) when chromium is not installed.
# Usage: desktop_media_e2e.sh PATH_TO_KESTROW
set -euo pipefail
kestrow=$1
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../fixtures/browser-caches
source "$here/x_session.sh"

if ! command -v chromium >/dev/null; then
  echo "SKIP: chromium is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-media-e2e-XXXXXX")
program_pid= server_pid= browser_pid=
# Chromium runs in a process group of its own (its zygote, renderer and utility processes with
# it), ended as a whole.
stop_browser() {
  [ -n "$browser_pid" ] || return 0
  kill -TERM -- "-$browser_pid" 2>/dev/null || true
  wait_for 15 process_ended "$browser_pid" || true
  kill -KILL -- "-$browser_pid" 2>/dev/null || true
  wait "$browser_pid" 2>/dev/null || true
  browser_pid=
}
cleanup() {
  stop_browser
  [ -z "$program_pid" ] || kill -9 "$program_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  stop_x_session
  rm -rf "$work"
}
trap cleanup EXIT

use_private_user_folders "$work"
site=$work/site
browser_cache=$work/browser-cache
mkdir -p "$site/media" "$work/copy" "$work/home" "$browser_cache"
: >"$work/ranges.log"

# The WebM as served: the body of the Firefox entry that holds it whole (the body, then the
# metadata, whose offset the file's last four bytes give), checked against its digest.
served=$site/media/clip.webm
python3 - "$fixtures/media" "$served" <<'EOF'
import hashlib, os, struct, sys
media, out = sys.argv[1], sys.argv[2]
digest = next(line.split("\t")[2].strip() for line in open(os.path.join(media, "EXPECTED"))
              if line.split("\t")[0].endswith("/media/clip.webm"))
entries = os.path.join(media, "firefox/cache2/entries")
for name in sorted(os.listdir(entries)):
    data = open(os.path.join(entries, name), "rb").read()
    body = data[:struct.unpack(">I", data[-4:])[0]] if len(data) >= 4 else b""
    if hashlib.sha256(body).hexdigest() == digest:
        open(out, "wb").write(body)
        sys.exit(0)
sys.exit("no Firefox entry of the media fixtures holds clip.webm whole")
EOF

# The page plays the video muted and, once it is buffered from its start to its end, asks for
# /buffered; it stays open, the video playing.
cat >"$site/index.html" <<'EOF'
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Video</title></head><body>
<video id="video" src="media/clip.webm" preload="auto" muted playsinline loop></video>
<script>
const video = document.getElementById("video");
const buffered = () => video.duration > 0 && video.buffered.length === 1 &&
                       video.buffered.start(0) === 0 &&
                       video.buffered.end(0) >= video.duration - 0.05;
video.play().catch(() => {});
const timer = setInterval(() => {
  if (buffered()) { clearInterval(timer); fetch("buffered"); }
}, 200);
</script>
</body></html>
EOF

# The server takes a free port on 127.0.0.1 and prints it once it listens.
python3 "$fixtures/serve_media.py" "$site" 0 "$work/ranges.log" >"$work/port" 2>"$work/server.log" &
server_pid=$!
wait_for 20 test -s "$work/port" || fail "the media server did not start: $(cat "$work/server.log")"
port=$(head -n 1 "$work/port")

start_x_session "$work" bare

# The program's cache folder is the one a user would choose, Chromium's Cache, which Chromium
# makes with its Cache_Data inside at its first start, after the program's run has begun.
cache=$browser_cache/Default/Cache
write_test_hive "CacheFolder=$cache" "CopyFolder=$work/copy" "ExtendName=webm" "MinSize=0" \
  "MaxSize=10000" "ScanTime=1" "IconStart=1"
"$kestrow" >"$work/kestrow.log" 2>&1 &
program_pid=$!
# Its auto start has applied the settings once it has written every value back, ExtendAll among
# them; a program that ended at its start ends the wait too.
settings_applied_or_ended() {
  grep -q '"ExtendAll"' "$XDG_CONFIG_HOME/Quorvil/Kestrow.reg" || process_ended "$program_pid"
}
wait_for 30 settings_applied_or_ended && ! process_ended "$program_pid" ||
  fail "the auto start did not apply the settings: $(cat "$work/kestrow.log")"

# Headless, so that it needs no display; without the sandbox, which root cannot have and a
# container may not allow an ordinary user either.
HOME=$work/home setsid chromium --headless=new --no-sandbox --no-first-run --disable-gpu \
  --user-data-dir="$work/profile" --disk-cache-dir="$browser_cache" \
  --autoplay-policy=no-user-gesture-required "http://127.0.0.1:$port/index.html" \
  >"$work/chromium.log" 2>&1 &
browser_pid=$!

wait_for 120 grep -q '^GET /buffered ' "$work/ranges.log" || {
  echo "ranges sent:" >&2
  cat "$work/ranges.log" >&2 || true
  tail -n 20 "$work/chromium.log" >&2 || true
  fail "Chromium did not buffer the video whole in 120 s"
}

# Chromium asked for the video by range, so its cache holds the answer as ranges to be joined.
grep -q '^GET /media/clip.webm 206 ' "$work/ranges.log" &&
  ! grep -q '^GET /media/clip.webm 200 ' "$work/ranges.log" ||
  fail "Chromium did not fetch the video by range: $(cat "$work/ranges.log")"

copy=$work/copy/clip.webm
copied_whole() { [ -f "$copy" ] && cmp -s "$served" "$copy"; }
if ! wait_for 60 copied_whole; then
  echo "the copy folder holds:" >&2
  ls -la "$work/copy" >&2
  echo "the cache folder holds:" >&2
  find "$cache" -type f -printf '%s %p\n' >&2 || true
  tail -n 20 "$work/kestrow.log" >&2 || true
  [ -f "$copy" ] && fail "clip.webm arrived, but not byte-identical to the file served"
  fail "clip.webm did not arrive within 60 s of the video being buffered whole"
fi
! process_ended "$browser_pid" ||
  fail "Chromium ended before the video arrived: $(tail -n 20 "$work/chromium.log")"

# Two more passes add nothing: no second copy, no part of the video under another name.
sleep 3
listing=$(ls -A "$work/copy")
[ "$listing" = clip.webm ] || fail "the copy folder holds more than clip.webm: $listing"
cmp -s "$served" "$copy" || fail "clip.webm changed after it arrived"

kill -TERM "$program_pid"
wait "$program_pid" || fail "SIGTERM: exit code $?"
program_pid=
echo "desktop media end-to-end: the video played in Chromium arrived whole"
