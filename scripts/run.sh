#!/usr/bin/env bash
# Builds Kestrow, installs it under ~/.local and starts it. Only what building and running it takes
# is installed and built: a release build without the tests (scripts/test.sh builds those).
# scripts/uninstall.sh removes the install again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROW_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
scripts/install-user.sh build
exec "$HOME/.local/bin/kestrow"
