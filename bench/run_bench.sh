#!/usr/bin/env bash
# Times Kestrow's pass against the tools a user would otherwise script, in one run, and prints the
# ratios. Usage: bench/run_bench.sh [BUILD_DIR] (default: build, as the README's commands make it).
# Needs rsync, du, cp, cat, perl and GNU time; works in a scratch folder under ${TMPDIR:-/var/tmp}.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
pass=$build/bench/kestrow-pass
probe=$build/bench/kestrow-probe
for tool in "$pass" "$probe"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (scripts/test.sh or scripts/run.sh)" >&2; exit 2; }
done
for tool in rsync du cp cat perl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/var/tmp}/kestrow-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
repeats=3

# Seconds of the fastest of $repeats runs of the command (after one warm-up run).
best_of() {
  "$@" >/dev/null 2>&1
  local best=""
  for _ in $(seq "$repeats"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v b="$best" -v s="$start" -v e="$end" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.4f", b }')
  done
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Cache folder of N files: a third each .jpg, .gif and .htm, 1 to 8 KiB, plus a tenth as .css files
# the extension filter turns away. Written by one perl process: forking per file would dominate.
make_cache() {
  local folder=$1 count=$2
  mkdir -p "$folder"
  perl -e '
    my ($folder, $count) = @ARGV;
    my @ext = ("jpg", "gif", "htm");
    for my $i (0 .. $count - 1) {
      my $name = sprintf("%s/C%07d.%s", $folder, $i, $i % 10 == 9 ? "css" : $ext[$i % 3]);
      open(my $out, ">", $name) or die "$name: $!";
      print $out "x" x (1024 * (1 + $i % 8));
      close($out);
    }' "$folder" "$count"
}

# Firefox cache folder of N entries (cache2/entries) holding what make_cache writes: bodies of 1 to
# 8 KiB under .jpg, .gif, .htm and .css URLs, each followed by the metadata Firefox writes (hashes,
# the eight header fields, the key with the URL, the request method and the response head) and
# the offset where it starts.
make_firefox_cache() {
  local root=$1 count=$2
  mkdir -p "$root/entries"
  perl -e '
    my ($folder, $count) = @ARGV;
    my @ext = ("jpg", "gif", "htm");
    my %type = (jpg => "image/jpeg", gif => "image/gif", htm => "text/html", css => "text/css");
    my %magic = (jpg => "\xFF\xD8\xFF\xE0", gif => "GIF89a", htm => "<html>", css => "body{}");
    for my $i (0 .. $count - 1) {
      my $ext = $i % 10 == 9 ? "css" : $ext[$i % 3];
      my $body = $magic{$ext} . ("x" x (1024 * (1 + $i % 8) - length($magic{$ext})));
      my $key = sprintf("O^partitionKey=%%28http%%2Cexample.test%%29,:http://example.test/c/C%07d.%s", $i, $ext);
      my $head = "HTTP/1.1 200 OK\r\nContent-Type: $type{$ext}\r\nContent-Length: " . length($body) . "\r\n";
      my $meta = pack("N", 0) . pack("n", 0) . pack("N8", 4, 1, 0, 0, 0, 0, length($key), 0)
               . $key . "\0" . "request-method\0GET\0response-head\0$head\0" . pack("N", 4);
      my $name = sprintf("%s/%040X", $folder, $i);
      open(my $out, ">", $name) or die "$name: $!";
      print $out $body . $meta . pack("N", length($body));
      close($out);
    }' "$root/entries" "$count"
}

steady_state() {
  local count=$1
  local cache=$scratch/cache-$count copy=$scratch/copy-$count
  make_cache "$cache" "$count"
  cp -p -r "$cache" "$copy"   # every file already copied: the pass has nothing new to do

  local t_run t_run3 t_pass t_rsync t_du rss
  # A run is the preparation (the ledger read from the copy folder) and one pass; a second and
  # third pass cost what a periodic pass costs.
  t_run=$(best_of "$pass" --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000)
  t_run3=$(best_of "$pass" --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000 --passes 3)
  t_pass=$(awk -v a="$t_run3" -v b="$t_run" 'BEGIN { printf "%.4f", (a - b) / 2 }')
  t_rsync=$(best_of rsync -a --ignore-existing --include='*.jpg' --include='*.gif' --include='*.htm' \
    --exclude='*' --min-size=1K --max-size=1000K "$cache/" "$copy/")
  t_du=$(best_of du -sb "$cache" "$copy")
  rss=$(/usr/bin/time -f %M "$pass" --cache "$cache" --copy "$copy" --old 2>&1 >/dev/null | tail -n 1)
  printf '%-24s start+pass %7s s, periodic pass %7s s | rsync %7s s (start/rsync %s, pass/rsync %s)'\
' | du -sb %7s s (pass/du %s) | peak RSS %s KiB\n' \
    "steady, $count+$count" "$t_run" "$t_pass" "$t_rsync" "$(ratio "$t_run" "$t_rsync")" \
    "$(ratio "$t_pass" "$t_rsync")" "$t_du" "$(ratio "$t_pass" "$t_du")" "$rss"
  rm -rf "$cache" "$copy"
}

# Seconds of one periodic pass: six passes less one, over five, so the run's start (for entries,
# reading each of them once) drops out and the noise of a busy machine weighs less.
periodic_pass() {
  local cache=$1 copy=$2
  local t_run t_run6
  t_run=$(best_of "$pass" --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000)
  t_run6=$(best_of "$pass" --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000 --passes 6)
  awk -v a="$t_run6" -v b="$t_run" 'BEGIN { printf "%.4f", (a - b) / 5 }'
}

# The same steady state over plain files and over Firefox entries holding such files: a pass that
# sees entries as the files they hold should cost little more than one over the files themselves.
steady_entries() {
  local count=$1
  local plain=$scratch/plain-$count firefox=$scratch/firefox-$count/cache2
  make_cache "$plain" "$count"
  make_firefox_cache "$firefox" "$count"
  mkdir -p "$scratch/plain-copy" "$scratch/firefox-copy"
  "$pass" --cache "$plain" --copy "$scratch/plain-copy" --old --min-kb 1 --max-kb 1000 >/dev/null
  "$pass" --cache "$firefox" --copy "$scratch/firefox-copy" --old --min-kb 1 --max-kb 1000 >/dev/null
  local copied_plain copied_firefox t_plain t_firefox
  copied_plain=$(find "$scratch/plain-copy" -type f | wc -l)
  copied_firefox=$(find "$scratch/firefox-copy" -type f | wc -l)
  t_plain=$(periodic_pass "$plain" "$scratch/plain-copy")
  t_firefox=$(periodic_pass "$firefox" "$scratch/firefox-copy")
  printf '%-24s periodic pass: plain %7s s (%s copied) | Firefox entries %7s s (%s copied) | entries/plain %s\n' \
    "steady, $count entries" "$t_plain" "$copied_plain" "$t_firefox" "$copied_firefox" \
    "$(ratio "$t_firefox" "$t_plain")"
  rm -rf "$plain" "$scratch/firefox-$count" "$scratch/plain-copy" "$scratch/firefox-copy"
}

first_pass_1gib() {
  local cache=$scratch/cache-gib
  mkdir -p "$cache"
  for i in $(seq -w 1 256); do head -c 4194304 /dev/urandom > "$cache/P$i.jpg"; done  # 256 x 4 MiB
  cat "$cache"/* >/dev/null

  local t_pass t_cp
  t_pass=$(best_of bash -c 'rm -rf "$2"; mkdir "$2"; "$0" --cache "$1" --copy "$2" --old --max-kb 8192' \
    "$pass" "$cache" "$scratch/copy-pass")
  t_cp=$(best_of bash -c 'rm -rf "$1"; mkdir "$1"; cp -p "$0"/* "$1"/' "$cache" "$scratch/copy-cp")
  printf '%-28s %8s s | cp -p %8s s (pass/cp %s)\n' "first pass, 1 GiB" "$t_pass" "$t_cp" \
    "$(ratio "$t_pass" "$t_cp")"
  rm -rf "$cache" "$scratch/copy-pass" "$scratch/copy-cp"
}

probe_50mb() {
  local file=$scratch/page.jpg
  # No 0xFF byte anywhere, as in a text page: the start-of-image search reads the whole file.
  perl -e 'my $block = join("", map { chr(rand(255)) } 1 .. 65536);
           print $block for 1 .. int(50000000 / 65536)' > "$file"
  local t_probe t_cat
  t_probe=$(best_of "$probe" "$file")
  t_cat=$(best_of cat "$file")
  printf '%-28s %8s s | cat %8s s (probe/cat %s)\n' "probe, 50 MB non-picture" "$t_probe" "$t_cat" \
    "$(ratio "$t_probe" "$t_cat")"
}

echo "Kestrow pass benchmark ($(nproc) cores, best of $repeats runs each, warm page cache)"
steady_state 10000
steady_state 100000
steady_entries 20000
first_pass_1gib
probe_50mb
