#!/usr/bin/env bash
# A first pass over Chromium's SQL cache against one over its simple cache of the same bodies, in
# processor seconds as kestrow-pass --cpu-times reports them: the first pass copying every entry
# into an empty copy folder, the start of a run with its first pass once every entry is copied, and
# a steady periodic pass after it (the mean of two). Medians of rounds in which the two caches take
# turns, so that load from elsewhere weighs on both alike.
# Usage: bench/stores_first_pass.sh CACHES_DIR [BUILD_DIR]
#   CACHES_DIR as bench/make_browser_caches.sh leaves it (its simple/ and sql/ folders).
#   KESTROW_BENCH_ROUNDS rounds (default 5).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
caches=$1
build=${2:-$here/../build}
pass=$build/shell/cli/kestrow-pass
rounds=${KESTROW_BENCH_ROUNDS:-5}
[ -x "$pass" ] || { echo "missing $pass: build first" >&2; exit 2; }
for kind in simple sql; do
  [ -d "$caches/$kind" ] || { echo "missing $caches/$kind: run make_browser_caches.sh" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/var/tmp}/kestrow-stores-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

# "first after" processor seconds of one run of the pass over `cache` into `copy`.
cpu_times() {
  local cache=$1 copy=$2
  shift 2
  "$pass" --cache "$cache" --copy "$copy" --old --min-kb 1 --max-kb 1000 "$@" --cpu-times 2>&1 >/dev/null |
    awk '$1 == "cpu-seconds" { print $3, $5 }'
}

declare -A first start after
for kind in simple sql; do first[$kind]=""; start[$kind]=""; after[$kind]=""; done
for _ in $(seq "$rounds"); do
  for kind in simple sql; do
    copy=$scratch/copy-$kind
    rm -rf "$copy"
    mkdir "$copy"
    sync
    read -r once _ <<<"$(cpu_times "$caches/$kind" "$copy")"
    first[$kind]+=" $once"
    read -r once later <<<"$(cpu_times "$caches/$kind" "$copy" --passes 3)"
    start[$kind]+=" $once"
    after[$kind]+=" $later"
  done
done

copied() { find "$scratch/copy-$1" -type f | wc -l; }
declare -A m
for kind in simple sql; do
  m[first-$kind]=$(echo ${first[$kind]} | median %.3f)
  m[start-$kind]=$(echo ${start[$kind]} | median %.3f)
  m[after-$kind]=$(echo ${after[$kind]} | median %.3f)
done
echo "CPU s, medians of $rounds alternating rounds (simple: $(copied simple) copied, SQL: $(copied sql) copied)"
for what in first start after; do
  case $what in
    first) label="first pass, empty copy folder" ;;
    start) label="start + first pass, all copied" ;;
    after) label="steady periodic pass" ;;
  esac
  printf '%-32s simple %7s | SQL %7s | SQL/simple %s\n' "$label" "${m[$what-simple]}" \
    "${m[$what-sql]}" "$(ratio "${m[$what-sql]}" "${m[$what-simple]}")"
done
