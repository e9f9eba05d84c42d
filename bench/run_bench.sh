#!/usr/bin/env bash
# Times Kestrow's pass against the tools a user would otherwise script, in one run, and prints the
# ratios. Usage: bench/run_bench.sh [BUILD_DIR] (default: build, as the README's commands make it).
# Needs rsync, du, cp, cat, perl and GNU time; works in a scratch folder under ${TMPDIR:-/var/tmp}.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
pass=$build/bench/kestrow-pass
probe=$build/bench/kestrow-probe
floor=$build/bench/kestrow-floor
for tool in "$pass" "$probe" "$floor"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (scripts/test.sh or scripts/run.sh)" >&2; exit 2; }
done
for tool in rsync du cp cat perl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/var/tmp}/kestrow-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
repeats=3
rounds=${KESTROW_BENCH_ROUNDS:-7}

# Seconds one run of the command takes.
time_once() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

# Seconds of the fastest of $repeats runs of the command (after one warm-up run).
best_of() {
  "$@" >/dev/null 2>&1
  local best=""
  for _ in $(seq "$repeats"); do
    best=$(awk -v b="$best" -v t="$(time_once "$@")" 'BEGIN { if (b == "" || t < b) b = t; printf "%.4f", b }')
  done
  echo "$best"
}

median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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

# The cost per cache file of a start and one pass, at sizes from 10 000 to 300 000 files per folder,
# and the peak resident memory at the largest, where the ledger holds 300 000 entries.
growth_and_memory() {
  local count t_run rss
  printf 'growth: start+pass per file (medians of %d rounds), and peak RSS\n' "$repeats"
  for count in 10000 100000 300000; do
    make_steady_folders "$count"
    local times=""
    run_contender run "$count" >/dev/null 2>&1
    for _ in $(seq "$repeats"); do times+="$(time_once run_contender run "$count") "; done
    t_run=$(echo "${times% }" | median)
    rss=$(/usr/bin/time -f %M "$pass" --cache "$scratch/cache-$count" --copy "$scratch/copy-$count" \
      --old --min-kb 1 --max-kb 1000 2>&1 >/dev/null | tail -n 1)
    printf '  %6d+%-6d %7s s, %5.2f us per cache file, peak RSS %6d KiB (%.1f MiB)\n' \
      "$count" "$count" "$t_run" "$(awk -v t="$t_run" -v n="$count" 'BEGIN { print t * 1e6 / n }')" \
      "$rss" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
    rm -rf "$scratch/cache-$count" "$scratch/copy-$count"
  done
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

echo "Kestrow pass benchmark ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), warm page cache)"
steady_state 20000
steady_state 100000
growth_and_memory
first_pass_1gib
probe_50mb
