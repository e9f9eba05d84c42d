#!/usr/bin/env bash
# The Windows stage: cross-builds Kestrow and its tests for 64-bit Windows with mingw-w64 into
# build-windows/ and runs them under wine in a throwaway wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

# wine64 runs the 64-bit programs; wine brings the wine command that starts them; tcl makes SQLite's
# single-file source from its tree. The X server, the tray host and xdotool drive the Windows
# program's end-to-end test.
scripts/install-deps.sh g++-mingw-w64-x86-64-posix tcl wine wine64 xvfb x11-utils xdotool xclip trayer openbox tint2 nsis

# zlib, brotli, zstd and SQLite built for Windows from Debian's sources, linked into every program.
deps=$(scripts/windows-deps.sh)
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DKESTROW_WINDOWS_DEPS="$deps"
cmake --build build-windows -j "$(nproc)"

# A prefix of our own, made fresh and removed at the end, with its server kept alive for the whole
# run: a wine program's services otherwise hold ctest's output pipe until they time out.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/kestrow-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  # Waited for: wine keeps a server's socket in a folder named after the prefix's inode, which the
  # next prefix made may get again while this server is still ending.
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p
wineboot --init >/dev/null 2>&1
wine cmd /c exit >/dev/null 2>&1
# Windows without a display: the window tests run in this prefix on wine's null graphics driver.
# The end-to-end test of the program makes a prefix of its own on the X display. The desktop the
# set-up above made keeps the driver it started with, none here, and a window test that came while
# it lived had no window at all: the server starts again, and its services with it, so that the
# first desktop takes the key.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -k && wineserver -w
wineserver -p
wine cmd /c exit >/dev/null 2>&1

# Every test runs once.
(cd build-windows && ctest --output-on-failure -j "$(nproc)")
