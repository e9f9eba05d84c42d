#!/usr/bin/env bash
# Installs the program built in BUILD_FOLDER (default: build) under ~/.local, stripped, and keeps a
# record of every file and folder the install made, for scripts/uninstall.sh. Installing again adds
# to the record, so an uninstall also takes what an earlier install left.
# With --autostart, the desktop starts the installed program at every login (an XDG autostart entry,
# recorded like the rest).
# Usage: install-user.sh [--autostart] [BUILD_FOLDER]
set -euo pipefail
autostart=no
if [ "${1:-}" = --autostart ]; then
  autostart=yes
  shift
fi
build=${1:-build}
prefix=$HOME/.local
record=$prefix/share/kestrow/installed-files
autostart_entry=${XDG_CONFIG_HOME:-$HOME/.config}/autostart/kestrow.desktop
unset DESTDIR

# The install rules, tried in a throwaway root first, tell which files the install writes and which
# folders it has to make: those not there yet (and the record's own).
stage=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
entries=()
while IFS= read -r -d '' staged; do
  path=${staged#"$stage"}
  if [ -d "$staged" ] && [ ! -L "$staged" ]; then
    [ -d "$path" ] || entries+=("$path/")
  else
    entries+=("$path")
  fi
done < <(find "$stage" -mindepth 1 -print0)
[ -d "$(dirname "$record")" ] || entries+=("$(dirname "$record")/")
entries+=("$record")
if [ "$autostart" = yes ]; then
  [ -d "$(dirname "$autostart_entry")" ] || entries+=("$(dirname "$autostart_entry")/")
  entries+=("$autostart_entry")
fi

cmake --install "$build" --prefix "$prefix" --strip
if [ "$autostart" = yes ]; then
  # The menu's entry names the program by its full path, which is what a login needs as well.
  mkdir -p "$(dirname "$autostart_entry")"
  cp "$prefix/share/applications/kestrow.desktop" "$autostart_entry"
  echo "Kestrow starts at every login from now on ($autostart_entry)."
fi
mkdir -p "$(dirname "$record")"
{
  [ -f "$record" ] && cat "$record"
  printf '%s\n' "${entries[@]}"
} | sort -u >"$record.new"
mv "$record.new" "$record"
echo "Installed under $prefix; scripts/uninstall.sh removes it again (the list is in $record)."

case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *)
    echo "$prefix/bin is not on PATH in this session: start Kestrow from the desktop's menu or as"
    echo "$prefix/bin/kestrow. Debian's ~/.profile puts it on PATH from the next login on." ;;
esac
