#!/usr/bin/env bash
# The Windows stage: cross-builds Kestrow and its tests for 64-bit Windows with mingw-w64 into
# build-windows/ and runs them under wine in a throwaway wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

# wine64 runs the 64-bit programs; wine brings the wine command that starts them; zlib is the one
# body decoder Debian builds for mingw-w64. The X server, the tray host and xdotool drive the Windows
# program's end-to-end test.
scripts/install-deps.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb x11-utils xdotool trayer

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake"
cmake --build build-windows -j "$(nproc)"

# A prefix of our own, made fresh and removed at the end, with its server kept alive for the whole
# run: a wine program's services otherwise hold ctest's output pipe until they time out.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/kestrow-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p
wineboot --init >/dev/null 2>&1
wine cmd /c exit >/dev/null 2>&1
# Windows without a display: the window tests run in this prefix on wine's null graphics driver.
# The end-to-end test of the program makes a prefix of its own on the X display.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1

# Wine's folder browser fills its tree from messages it posts to itself and now and then makes its
# initial selection after a test has already acted on the dialog (about one run in ten): a test that
# fails is run again, up to three times in all.
(cd build-windows && ctest --output-on-failure -j "$(nproc)" --repeat until-pass:3)
