#!/usr/bin/env bash
# Makes the Debian package from the release build (scripts/release-build.sh), whichever of
# scripts/run.sh and scripts/test.sh ran last, and leaves it at the top of the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
scripts/release-build.sh
rm -rf build-release/package
(cd build-release && cpack -G DEB -B "$PWD/package" >/dev/null)
cp build-release/package/kestrow_*.deb .
echo "Made $(basename build-release/package/kestrow_*.deb)"
