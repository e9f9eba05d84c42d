#!/usr/bin/env bash
# Builds and runs every test from nothing: the ordinary build, the ASan+UBSan build, the
# libFuzzer targets for a short bounded run, and the Windows build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
run_build() {  # folder, then extra CMake arguments
  local folder=$1
  shift
  # Tests on by name: scripts/run.sh turns them off in the same build folder.
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROW_BUILD_TESTS=ON "$@"
  cmake --build "$folder" -j "$jobs"
}

run_build build
(cd build && ctest --output-on-failure -j "$jobs")

run_build build-asan -DKESTROW_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/../tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

run_build build-fuzz -DKESTROW_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
(cd build-fuzz && ctest --output-on-failure -j "$jobs")

# The Windows stage: the cross-built platform layer, tests and kestrow-pass.exe under wine.
scripts/test-windows.sh
