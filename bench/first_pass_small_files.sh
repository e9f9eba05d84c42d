#!/usr/bin/env bash
# Times a first pass over many small new files, every copy on disk before its name, against
# `cp -a` followed by a sync, on ext4, ext2 and XFS each in a loop image of its own.
# Usage: bench/first_pass_small_files.sh [BUILD_DIR] (default: build).
# Needs root and a free loop device (else says so and exits with 0), losetup, mkfs.ext4, mkfs.ext2
# (Debian's e2fsprogs), mkfs.xfs (xfsprogs), perl and sync from coreutils; works in a scratch folder
# under ${TMPDIR:-/var/tmp}.
# KESTROW_BENCH_SMALL_COUNT (default 20000) files, KESTROW_BENCH_ROUNDS (default 3) rounds,
# KESTROW_BENCH_FILE_SYSTEMS (default "ext4 ext2 xfs").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
pass=$build/shell/cli/kestrow-pass
[ -x "$pass" ] || { echo "missing $pass: build first" >&2; exit 2; }
count=${KESTROW_BENCH_SMALL_COUNT:-20000}
rounds=${KESTROW_BENCH_ROUNDS:-3}
file_systems=${KESTROW_BENCH_FILE_SYSTEMS:-ext4 ext2 xfs}

if [ "$(id -u)" != 0 ]; then
  echo "first pass over small files: skipped, making loop images needs root"
  exit 0
fi
if ! losetup -f >/dev/null 2>&1; then
  echo "first pass over small files: skipped, no free loop device"
  exit 0
fi
for tool in losetup mount umount perl sync mkfs.ext4 mkfs.ext2 mkfs.xfs; do
  command -v "$tool" >/dev/null || { echo "missing $tool (e2fsprogs, xfsprogs)" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/var/tmp}/kestrow-small-XXXXXX")
mounted=""
device=""
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted" || true; fi
  if [ -n "$device" ]; then losetup -d "$device" || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

# N files of 4 to 64 KiB, the size of most cache entries, as pictures and pages the pass copies.
# Written by one perl process: forking per file would dominate.
make_cache() {
  local folder=$1
  mkdir -p "$folder"
  perl -e '
    my ($folder, $count) = @ARGV;
    my @ext = ("jpg", "gif", "htm");
    srand(1);
    for my $i (0 .. $count - 1) {
      my $name = sprintf("%s/S%06d.%s", $folder, $i, $ext[$i % 3]);
      open(my $out, ">", $name) or die "$name: $!";
      print $out chr(65 + $i % 26) x (4096 + int(rand(60 * 1024)));
      close($out);
    }' "$folder" "$count"
}

# The cache folder stays on the scratch folder's file system, read from memory: only the copy
# folder is on the image, so the sync after `cp -a` (of that file system alone, as `sync -f`
# makes it) waits for nothing but the copies, as the pass does.
kestrow_pass() { "$pass" --cache "$cache" --copy "$1" --old --min-kb 1 --max-kb 1000; }
cp_and_sync() { cp -a "$cache/." "$1/" && sync -f "$1"; }

# An empty copy folder, with nothing of an earlier round left to write.
fresh_copy_folder() {
  rm -rf "$mounted/copy"
  mkdir "$mounted/copy"
  sync -f "$mounted"
}

# The loop device writes straight to its image where it can, as a disk would, rather than through
# the page cache of the file system the image lies on.
attach() {
  losetup --direct-io=on -f --show "$1" 2>/dev/null || losetup -f --show "$1"
}

measure() {
  local kind=$1
  local image=$scratch/$kind.img
  truncate -s 4G "$image"
  case $kind in
    xfs) mkfs.xfs -q -f "$image" ;;
    *) "mkfs.$kind" -q -F "$image" ;;
  esac
  device=$(attach "$image")
  mounted=$scratch/mnt-$kind
  mkdir -p "$mounted"
  mount "$device" "$mounted"
  local pass_times="" cp_times=""
  for _ in $(seq "$rounds"); do
    fresh_copy_folder
    pass_times+=" $(time_once kestrow_pass "$mounted/copy")"
    [ "$(ls "$mounted/copy" | wc -l)" = "$count" ] || { echo "the pass copied too few files" >&2; exit 1; }
    fresh_copy_folder
    cp_times+=" $(time_once cp_and_sync "$mounted/copy")"
  done
  umount "$mounted"
  mounted=""
  losetup -d "$device"
  device=""
  rm -f "$image"
  local t_pass t_cp
  t_pass=$(echo $pass_times | median)
  t_cp=$(echo $cp_times | median)
  printf '%-5s kestrow-pass %7s s | cp -a + sync %7s s | pass/that %s   (rounds: pass%s; cp%s)\n' \
    "$kind" "$t_pass" "$t_cp" "$(ratio "$t_pass" "$t_cp")" "$pass_times" "$cp_times"
}

cache=$scratch/cache
make_cache "$cache"
cat "$cache"/* >/dev/null
sync -f "$cache"
printf 'first pass over %d new files of 4-64 KiB, medians of %d alternating rounds (load: %s)\n' \
  "$count" "$rounds" "$(uptime | sed 's/.*load average: //')"
for kind in $file_systems; do measure "$kind"; done
