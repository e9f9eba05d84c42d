#!/usr/bin/env bash
# Builds Kestrow, installs it under ~/.local and starts it. Only what building and running it takes
# is installed and built: a release build without the tests (scripts/test.sh builds those).
# scripts/uninstall.sh removes the install again. The script stays in the foreground, as the
# program, until the program ends.
# Usage: run.sh [--autostart]   (--autostart: the desktop starts the program at every login too)
set -euo pipefail
cd "$(dirname "$0")/.."
install_options=()
case "${1:-}" in
  "") ;;
  --autostart) install_options=(--autostart) ;;
  *) echo "usage: $0 [--autostart]" >&2; exit 2 ;;
esac
scripts/install-deps.sh --run
scripts/release-build.sh
scripts/install-user.sh "${install_options[@]}" build-release
exec "$HOME/.local/bin/kestrow"
