#!/usr/bin/env bash
# kestrow-pass.exe under wine, on Windows paths: a file that another Windows process holds open,
# sharing read and write as a browser does, is left uncopied however many passes run; the first run
# after it is let go copies it; every copy keeps its source's last-write time and nothing else is
# left in the copy folder. Its command line answers --help with 0 and a copy folder that is not
# there with 1. Usage: windows_pass_e2e.sh KESTROW_PASS_EXE HOLD_FILE_EXE (WINEPREFIX set).
set -euo pipefail
pass_exe=$1
holder_exe=$2

work=$(mktemp -d /tmp/kestrow-windows-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cache=$work/cache
copy=$work/copy
mkdir -p "$cache" "$copy"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

write_file() {  # name, bytes, last-write time
  printf '%s' "$2" >"$cache/$1"
  touch -d "$3" "$cache/$1"
}

run_pass() {  # passes
  wine "$pass_exe" --cache "$(winepath -w "$cache")" --copy "$(winepath -w "$copy")" --all --old \
    --min-kb 0 --max-kb 1000 --passes "$1" >/dev/null
}

copied_names() { (cd "$copy" && ls -A | sort | tr '\n' ' '); }

wine "$pass_exe" --help >"$work/help.out" 2>/dev/null || fail "--help: exit code $?"
grep -q '^usage: kestrow-pass' "$work/help.out" || fail "--help printed: $(cat "$work/help.out")"
code=0
wine "$pass_exe" --cache "$(winepath -w "$cache")" --copy "$(winepath -w "$work/missing")" \
  >/dev/null 2>"$work/missing.err" || code=$?
[ "$code" -eq 1 ] && grep -q 'is not a folder' "$work/missing.err" \
  || fail "a missing copy folder: exit code $code, $(cat "$work/missing.err")"

write_file one.jpg 'first picture' '2002-03-04 05:06:07.123456700'
write_file 'ページ.htm' 'a page' '2011-11-11 11:11:11.500000000'
write_file held.jpg 'still being written' '2020-02-02 02:02:03.250000000'

coproc holder { wine "$holder_exe" readwrite readwrite "$(winepath -w "$cache/held.jpg")" 2>/dev/null; }
IFS= read -r -t 60 line <&"${holder[0]}" || fail "the holder did not start"
[[ ${line%$'\r'} == holding ]] || fail "the holder could not open held.jpg: $line"

run_pass 3
[ "$(copied_names)" = "one.jpg ページ.htm " ] || fail "while held the copy folder holds: $(copied_names)"

exec {holder[1]}>&-
wait "$holder_PID" || fail "the holder did not end cleanly"

run_pass 1
[ "$(copied_names)" = "held.jpg one.jpg ページ.htm " ] || fail "after release: $(copied_names)"

for name in one.jpg 'ページ.htm' held.jpg; do
  cmp -s "$cache/$name" "$copy/$name" || fail "$name was not copied whole"
  [ "$(stat -c %y "$cache/$name")" = "$(stat -c %y "$copy/$name")" ] ||
    fail "$name: last-write $(stat -c %y "$copy/$name"), source $(stat -c %y "$cache/$name")"
done
echo "PASS: held file left alone, copied on the first run after release, times kept"
