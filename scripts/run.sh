#!/usr/bin/env bash
# Builds Kestrow, installs it under ~/.local and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$HOME/.local"
cmake --build build -j "$(nproc)"
cmake --install build
exec "$HOME/.local/bin/kestrow"
