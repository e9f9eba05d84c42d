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
first_pass_1gib
probe_50mb
