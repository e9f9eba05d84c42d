#!/usr/bin/env bash
# Removes the Kestrow that scripts/run.sh installed under ~/.local: the files and folders its record
# lists (a folder only once nothing else is left in it). The settings stay, for a later install,
# unless --purge is given.
# Usage: uninstall.sh [--purge]
set -euo pipefail
purge=no
case "${1:-}" in
  "") ;;
  --purge) purge=yes ;;
  *) echo "usage: $0 [--purge]" >&2; exit 2 ;;
esac

prefix=$HOME/.local
record=$prefix/share/kestrow/installed-files
program=$prefix/bin/kestrow
config=${XDG_CONFIG_HOME:-$HOME/.config}/Quorvil
guard=${XDG_CACHE_HOME:-$HOME/.cache}/Quorvil

# A running copy would lose its single-copy lock under it.
for exe in /proc/[0-9]*/exe; do
  if [ "$(readlink "$exe" 2>/dev/null)" = "$program" ]; then
    pid=${exe#/proc/}
    echo "Kestrow is running (process ${pid%/exe}): end it from its tray menu first." >&2
    exit 1
  fi
done

if [ -f "$record" ]; then
  folders=()
  while IFS= read -r entry; do
    case $entry in
      */) folders+=("${entry%/}") ;;
      ?*) rm -f -- "$entry" ;;
    esac
  done <"$record"
  # Deepest first, so that a folder is empty by the time its parent's turn comes.
  if [ ${#folders[@]} -gt 0 ]; then
    printf '%s\n' "${folders[@]}" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- |
      while IFS= read -r folder; do rmdir -- "$folder" 2>/dev/null || true; done
  fi
  echo "Kestrow is removed from $prefix."
else
  echo "No Kestrow install under $prefix (no $record)."
fi

# The locks the program leaves behind: the settings file's, and the single-copy lock with its socket
# (in the cache folder when the session has no runtime folder).
rm -f -- "$config/Kestrow.reg.lock" "$guard/TKestrowMainForm.lock" "$guard/TKestrowMainForm.socket"
rmdir -- "$guard" 2>/dev/null || true

if [ "$purge" = yes ]; then
  rm -f -- "$config/Kestrow.reg" "$config"/Kestrow.reg.unreadable-*
  rmdir -- "$config" 2>/dev/null || true
  echo "Its settings are removed as well."
elif [ -e "$config/Kestrow.reg" ]; then
  echo "Its settings stay in $config/Kestrow.reg (uninstall.sh --purge removes them too)."
fi
