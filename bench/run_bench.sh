#!/usr/bin/env bash
# Times Kestrow's pass against the tools a user would otherwise script, in one run, and prints the
# ratios. Usage: bench/run_bench.sh [BUILD_DIR] (default: build, as the README's commands make it).
# Needs rsync, du, cp, cat, perl and GNU time; works in a scratch folder under ${TMPDIR:-/var/tmp}.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
pass=$build/shell/cli/kestrow-pass
probe=$build/bench/kestrow-probe
floor=$build/bench/kestrow-floor
for tool in "$pass" "$probe" "$floor"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (scripts/test.sh; scripts/run.sh leaves it out)" >&2; exit 2; }
done
for tool in rsync du cp cat perl taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/var/tmp}/kestrow-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
repeats=3
rounds=${KESTROW_BENCH_ROUNDS:-7}
# shellcheck source=bench/timing.sh
. "$here/timing.sh"

# Seconds of the fastest of $repeats runs of the command (after one warm-up run).
best_of() {
  "$@" >/dev/null 2>&1
  local best=""
  for _ in $(seq "$repeats"); do
    best=$(awk -v b="$best" -v t="$(time_once "$@")" 'BEGIN { if (b == "" || t < b) b = t; printf "%.4f", b }')
  done
  echo "$best"
}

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

# A cache folder of N files and a copy folder that already holds every one of them.
make_steady_folders() {
  local count=$1
  make_cache "$scratch/cache-$count" "$count"
  cp -p -r "$scratch/cache-$count" "$scratch/copy-$count"
}

# The contenders of a steady state, by name; each runs against cache-N and copy-N.
run_contender() {
  local what=$1 count=$2
  local cache=$scratch/cache-$count copy=$scratch/copy-$count
  case $what in
    floor) "$floor" "$cache" "$copy" ;;
    run) "$pass" --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000 ;;
    run3) "$pass" --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000 --passes 3 ;;
    rsync) rsync -a --ignore-existing --include='*.jpg' --include='*.gif' --include='*.htm' \
             --exclude='*' --min-size=1K --max-size=1000K "$cache/" "$copy/" ;;
    du) du -sb "$cache" "$copy" ;;
  esac
}

# Medians over $rounds rounds, each round running every contender once in turn, so that a load
# which comes and goes weighs on all of them alike. Sets t_floor, t_run, t_run3, t_rsync, t_du.
steady_medians() {
  local count=$1
  local -A times=()
  local what
  for what in floor run run3 rsync du; do run_contender "$what" "$count" >/dev/null 2>&1; done
  for _ in $(seq "$rounds"); do
    for what in floor run run3 rsync du; do
      times[$what]+="$(time_once run_contender "$what" "$count") "
    done
  done
  for what in floor run run3 rsync du; do
    printf -v "t_$what" '%s' "$(echo "${times[$what]% }" | median)"
  done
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
  make_steady_folders "$count"
  steady_medians "$count"
  # A run is the preparation (the ledger read from the copy folder) and one pass; the second and
  # third passes cost what a periodic pass costs.
  local t_pass
  t_pass=$(awk -v a="$t_run3" -v b="$t_run" 'BEGIN { printf "%.4f", (a - b) / 2 }')
  printf 'steady, %d+%d files (medians of %d alternating rounds)\n' "$count" "$count" "$rounds"
  printf '  floor %7s s | rsync %7s s | du -sb %7s s\n' "$t_floor" "$t_rsync" "$t_du"
  local label time
  for label in "start+pass" "periodic pass"; do
    time=$([ "$label" = "start+pass" ] && echo "$t_run" || echo "$t_pass")
    printf '  %-14s %7s s: /floor %s  /du %s  /rsync %s\n' "$label" "$time" \
      "$(ratio "$time" "$t_floor")" "$(ratio "$time" "$t_du")" "$(ratio "$time" "$t_rsync")"
  done
  rm -rf "$scratch/cache-$count" "$scratch/copy-$count"
}

# The cost per cache file of a start and one pass, beside the floor's, at sizes from 10 000 to
# 300 000 files per folder, and the peak resident memory at each, where the ledger holds as many
# entries: a cost per file that grows faster than the floor's is the pass's own doing.
growth_and_memory() {
  local count t_run t_floor rss what
  printf 'growth: start+pass per file beside the floor (medians of %d alternating rounds), and peak RSS\n' \
    "$rounds"
  for count in 10000 100000 300000; do
    make_steady_folders "$count"
    local -A times=()
    for what in floor run; do run_contender "$what" "$count" >/dev/null 2>&1; done
    for _ in $(seq "$rounds"); do
      for what in floor run; do times[$what]+="$(time_once run_contender "$what" "$count") "; done
    done
    t_floor=$(echo "${times[floor]% }" | median)
    t_run=$(echo "${times[run]% }" | median)
    rss=$(/usr/bin/time -f %M "$pass" --cache "$scratch/cache-$count" --copy "$scratch/copy-$count" \
      --old --min-kb 1 --max-kb 1000 2>&1 >/dev/null | tail -n 1)
    printf '  %6d+%-6d %7s s, %5.2f us per cache file (floor %5.2f us, /floor %s), peak RSS %6d KiB (%.1f MiB)\n' \
      "$count" "$count" "$t_run" "$(awk -v t="$t_run" -v n="$count" 'BEGIN { print t * 1e6 / n }')" \
      "$(awk -v t="$t_floor" -v n="$count" 'BEGIN { print t * 1e6 / n }')" "$(ratio "$t_run" "$t_floor")" \
      "$rss" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
    rm -rf "$scratch/cache-$count" "$scratch/copy-$count"
  done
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

# The search for browser caches (--find-caches) over a home folder of many profiles holding
# `caches`'s three caches of `count` entries: four Chromium profiles with each kind of cache and
# four Firefox profiles of as many entries, best of three. It must stay well under a second.
find_caches_in_home() {
  local caches=$1 count=$2
  local home=$scratch/home kind i profiles=0
  for kind in simple blockfile sql; do
    for i in 1 2 3 4; do
      mkdir -p "$home/.cache/chromium/$kind $i/Cache"
      cp -al "$caches/$kind" "$home/.cache/chromium/$kind $i/Cache/Cache_Data"
      profiles=$((profiles + 1))
    done
  done
  for i in 1 2 3 4; do
    make_firefox_cache "$home/.cache/mozilla/firefox/profile$i.default/cache2" "$count"
    profiles=$((profiles + 1))
  done
  local found t_find
  found=$(HOME=$home XDG_CACHE_HOME=$home/.cache "$pass" --find-caches | wc -l)
  t_find=$(best_of env HOME="$home" XDG_CACHE_HOME="$home/.cache" "$pass" --find-caches)
  printf '%-24s --find-caches over %s profiles of %s entries each: %s s (%s caches found)\n' \
    "search, $count entries" "$profiles" "$count" "$t_find" "$found"
  rm -rf "$home"
}

# Processor seconds of one steady periodic pass over a cache folder whose entries are all copied:
# the mean of the five passes after the first, median of $rounds rounds.
steady_pass_cpu() {
  local cache=$1 copy=$2 times="" _
  mkdir -p "$copy"
  "$pass" --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000 >/dev/null
  for _ in $(seq "$rounds"); do
    times+=" $(cpu_of after --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000 --passes 6)"
  done
  echo $times | median
}

# A cache home of four caches of `count` entries each (`caches`'s simple, block-file and SQL caches
# in three browsers' profiles, and a Firefox cache) read as one cache folder, against the sum of a
# pass over each cache alone, in processor seconds: reading them together should cost at most
# 1.1 times as much.
steady_cache_home() {
  local caches=$1 count=$2
  local home=$scratch/cache-home/.cache kind browser
  local -A browsers=([simple]=chromium [blockfile]=google-chrome [sql]=microsoft-edge)
  local folders=()
  for kind in simple blockfile sql; do
    browser=${browsers[$kind]}
    mkdir -p "$home/$browser/Default/Cache"
    cp -al "$caches/$kind" "$home/$browser/Default/Cache/Cache_Data"
    folders+=("$home/$browser/Default/Cache")
  done
  make_firefox_cache "$home/mozilla/firefox/profile.default/cache2" "$count"
  folders+=("$home/mozilla/firefox/profile.default/cache2")
  local alone="" folder i=0 t_together t_sum
  for folder in "${folders[@]}"; do
    i=$((i + 1))
    alone+=" $(steady_pass_cpu "$folder" "$scratch/cache-home/copy-$i")"
  done
  t_together=$(steady_pass_cpu "$home" "$scratch/cache-home/copy-all")
  t_sum=$(echo $alone | awk '{ for (i = 1; i <= NF; i++) s += $i; printf "%.4f", s }')
  printf '%-24s periodic pass, CPU s: cache home %s | each alone%s, sum %s | home/sum %s (%s copied)\n' \
    "steady, 4x$count entries" "$t_together" "$alone" "$t_sum" "$(ratio "$t_together" "$t_sum")" \
    "$(find "$scratch/cache-home/copy-all" -type f | wc -l)"
  rm -rf "$scratch/cache-home"
}

# The same steady state over the browser's three caches of one set of bodies: entries kept one per
# file (the simple cache), in block files and in SQL databases. A pass over a cache of many entries
# per file learns from their records what is new, so it should cost little more than one over the
# simple cache. Needs Debian's chromium to make the caches; without it the part says so.
steady_stores() {
  local count=$1
  if ! command -v chromium >/dev/null; then
    echo "steady stores: skipped, chromium is not installed"
    return
  fi
  local caches=$scratch/stores-$count
  "$here/make_browser_caches.sh" "$count" "$caches" >/dev/null
  local kind copied times=""
  for kind in simple blockfile sql; do
    mkdir -p "$caches/copy-$kind"
    "$pass" --cache "$caches/$kind" --copy "$caches/copy-$kind" --old --min-kb 1 --max-kb 1000 >/dev/null
    copied=$(find "$caches/copy-$kind" -type f | wc -l)
    times+=" $(periodic_pass "$caches/$kind" "$caches/copy-$kind")"
    printf '%-24s periodic pass: %-9s %7s s (%s copied)\n' "steady, $count entries" "$kind" \
      "$(echo $times | awk '{ print $NF }')" "$copied"
  done
  local t_simple t_blockfile t_sql
  read -r t_simple t_blockfile t_sql <<<"$times"
  printf '%-24s block files/simple %s | SQL/simple %s\n' "steady, $count entries" \
    "$(ratio "$t_blockfile" "$t_simple")" "$(ratio "$t_sql" "$t_simple")"
  find_caches_in_home "$caches" "$count"
  steady_cache_home "$caches" "$count"
  rm -rf "$caches"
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

# Copies made durable before they are named: a first pass over 1 GiB in 240 files against cp -p
# followed by one sync, and against cp -p with an fsync of each file, rounds alternating as for the
# steady state. The copy folders stay on one file system, the scratch folder's.
durable_1gib() {
  local cache=$scratch/cache-durable
  mkdir -p "$cache"
  for i in $(seq -w 1 240); do head -c 4473924 /dev/urandom > "$cache/D$i.jpg"; done  # 240 x ~4.27 MiB
  cat "$cache"/* >/dev/null
  sync
  local pass_times="" sync_times="" fsync_times=""
  for _ in $(seq "$rounds"); do
    rm -rf "$scratch/copy-durable"; mkdir "$scratch/copy-durable"; sync
    pass_times+=" $(time_once "$pass" --cache "$cache" --copy "$scratch/copy-durable" --old --max-kb 8192)"
    rm -rf "$scratch/copy-durable"; mkdir "$scratch/copy-durable"; sync
    sync_times+=" $(time_once bash -c 'cp -p "$0"/* "$1"/ && sync' "$cache" "$scratch/copy-durable")"
    rm -rf "$scratch/copy-durable"; mkdir "$scratch/copy-durable"; sync
    fsync_times+=" $(time_once bash -c 'for f in "$0"/*; do cp -p "$f" "$1"/ && sync "$1/${f##*/}"; done' \
      "$cache" "$scratch/copy-durable")"
  done
  local t_pass t_sync t_fsync
  t_pass=$(echo $pass_times | median)
  t_sync=$(echo $sync_times | median)
  t_fsync=$(echo $fsync_times | median)
  printf '%-28s %8s s | cp -p + sync %8s s (pass/that %s) | cp -p + fsync each %8s s (pass/that %s)\n' \
    "durable first pass, 1 GiB" "$t_pass" "$t_sync" "$(ratio "$t_pass" "$t_sync")" "$t_fsync" \
    "$(ratio "$t_pass" "$t_fsync")"
  rm -rf "$cache" "$scratch/copy-durable"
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

# The CPU the pass itself reports (kestrow-pass --cpu-times): "first" for the run's start and first
# pass, "after" for the mean of the passes or ticks after it.
cpu_of() {
  local which=$1
  shift
  "$pass" "$@" --cpu-times 2>&1 >/dev/null |
    awk -v which="$which" '$1 == "cpu-seconds" { print which == "first" ? $3 : $5 }'
}

# Ticks 0.2 s apart, each after another process wrote one new file as the previous pass printed
# its status line: "CPU-s RSS-KiB", the mean CPU of a tick and the peak resident memory of the
# ticking program. The names carry $RANDOM, so that rounds over one folder each add new files.
busy_ticks() {
  local cache=$1
  shift
  local ticks=${KESTROW_BENCH_BUSY_TICKS:-40} tag=$RANDOM out
  out=$(mktemp "$scratch/busy-XXXXXX")
  /usr/bin/time -f 'rss %M' "$pass" "$@" --passes $((ticks + 1)) --interval 0.2 --cpu-times \
    2>"$out" | (i=0; while IFS= read -r _; do i=$((i + 1)); printf '%3000s' '' > "$cache/new$tag-$i.jpg"; done)
  awk '$1 == "cpu-seconds" { cpu = $5 } $1 == "rss" { rss = $2 } END { print cpu, rss }' "$out"
  rm -f "$out"
}

# make_steady_folders, then a pass with the options after the count, to warm the page cache.
warm_steady_folders() {
  make_steady_folders "$1"
  shift
  cpu_of after "$@" --passes 2 >/dev/null
}

# What a tick costs as the folders grow, in alternating rounds: a full periodic pass, an idle tick
# (500 ticks 2 ms apart with nothing changing), a tick copying one new file, and the peak resident
# memory of the program ticking. Lighter than quiet_ticks: no one-core or wall-time runs.
tick_costs() {
  local count=$1
  local cache=$scratch/cache-$count copy=$scratch/copy-$count
  local common=(--cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000)
  warm_steady_folders "$count" "${common[@]}"
  local full_times="" idle_times="" busy_times="" rss_sizes="" busy
  for _ in $(seq "$rounds"); do
    full_times+=" $(cpu_of after "${common[@]}" --passes 3)"
    idle_times+=" $(cpu_of after "${common[@]}" --passes 501 --interval 0.002)"
    busy=$(busy_ticks "$cache" "${common[@]}")
    busy_times+=" ${busy% *}"
    rss_sizes+=" ${busy#* }"
  done
  local t_full t_idle t_busy rss
  t_full=$(echo $full_times | median)
  t_idle=$(echo $idle_times | median %.6f)
  t_busy=$(echo $busy_times | median)
  rss=$(echo $rss_sizes | median)
  printf 'tick costs, %d+%d files (CPU seconds, medians of %d rounds, load %s)\n' "$count" "$count" \
    "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '  full pass %s s | idle tick %s s | tick with one new file %s s (%.2f%% of a full pass) | peak RSS %.1f MiB\n' \
    "$t_full" "$t_idle" "$t_busy" "$(awk -v a="$t_busy" -v b="$t_full" 'BEGIN { print (b > 0 ? 100 * a / b : 0) }')" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
  rm -rf "$cache" "$copy"
}

# Ticks on change notice against full passes, in processor time, at a 60-second timer: an idle
# tick (nothing changed), a tick that copies one new file, and a full pass with its threads on
# every core and confined to one (they then still run, taking turns). The figures per day are 1440
# ticks or passes.
quiet_ticks() {
  local count=$1
  local cache=$scratch/cache-$count copy=$scratch/copy-$count
  local common=(--cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000)
  warm_steady_folders "$count" "${common[@]}"
  local full_times="" one_core_times="" wall_times="" one_core_wall="" idle_times="" first_times=""
  for _ in $(seq "$rounds"); do
    full_times+=" $(cpu_of after "${common[@]}" --passes 3)"
    one_core_times+=" $(taskset -c 0 "$pass" "${common[@]}" --passes 3 --cpu-times 2>&1 >/dev/null |
      awk '$1 == "cpu-seconds" { print $5 }')"
    wall_times+=" $(time_once "$pass" "${common[@]}")"
    one_core_wall+=" $(time_once taskset -c 0 "$pass" "${common[@]}")"
    local both
    both=$("$pass" "${common[@]}" --passes 501 --interval 0.002 --cpu-times 2>&1 >/dev/null |
      awk '$1 == "cpu-seconds" { print $3, $5 }')
    first_times+=" ${both% *}"
    idle_times+=" ${both#* }"
  done
  local busy
  busy=$(busy_ticks "$cache" "${common[@]}" | cut -d' ' -f1)
  local t_full t_one t_wall t_one_wall t_idle t_first
  t_full=$(echo $full_times | median)
  t_one=$(echo $one_core_times | median)
  t_wall=$(echo $wall_times | median)
  t_one_wall=$(echo $one_core_wall | median)
  t_idle=$(echo $idle_times | tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { printf "%.9f", v[int((NR + 1) / 2)] }')
  t_first=$(echo $first_times | median)
  printf 'quiet ticks, %d+%d files (CPU seconds, medians of %d rounds)\n' "$count" "$count" "$rounds"
  printf '  full pass %8s s (threads on %d cores; on one core %s s, /that %s) -> %6.0f CPU-s/day\n' \
    "$t_full" "$(nproc)" "$t_one" "$(ratio "$t_full" "$t_one")" "$(awk -v t="$t_full" 'BEGIN { print t * 1440 }')"
  printf '  start+full pass wall %s s on %d cores, %s s on one\n' "$t_wall" "$(nproc)" "$t_one_wall"
  printf '  first pass on change notice (start, watch set up) %8s s\n' "$t_first"
  printf '  idle tick %12s s = %.3f%% of a full pass -> %.3f CPU-s/day\n' "$t_idle" \
    "$(awk -v a="$t_idle" -v b="$t_full" 'BEGIN { print (b > 0 ? 100 * a / b : 0) }')" \
    "$(awk -v t="$t_idle" 'BEGIN { print t * 1440 }')"
  printf '  tick copying one new file %s s\n' "$busy"
  rm -rf "$cache" "$copy"
}

echo "Kestrow pass benchmark ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), warm page cache)"
# KESTROW_BENCH_PARTS picks some of the parts below, by name, in their order.
parts=${KESTROW_BENCH_PARTS:-steady_state growth_and_memory steady_entries steady_stores quiet_ticks tick_costs first_pass_1gib durable_1gib probe_50mb}
for part in $parts; do
  case $part in
    steady_state) steady_state 20000; steady_state 100000 ;;
    steady_entries) steady_entries 20000 ;;
    steady_stores) steady_stores 20000 ;;
    quiet_ticks) for count in ${KESTROW_BENCH_QUIET_COUNTS:-20000 100000 300000}; do quiet_ticks "$count"; done ;;
    tick_costs) for count in ${KESTROW_BENCH_QUIET_COUNTS:-20000 100000 300000}; do tick_costs "$count"; done ;;
    growth_and_memory | first_pass_1gib | durable_1gib | probe_50mb) "$part" ;;
    *) echo "unknown part $part" >&2; exit 2 ;;
  esac
done
