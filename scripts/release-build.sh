#!/usr/bin/env bash
# The release build, without the tests, in build-release/: what scripts/run.sh installs and
# scripts/package.sh packages. The tests' build (scripts/test.sh) has a folder of its own, so that
# neither command undoes the other's build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROW_BUILD_TESTS=OFF
cmake --build build-release -j "$(nproc)"
