#!/usr/bin/env bash
# Builds the Debian package (quillon_VERSION_ARCH.deb, left in this folder) from a
# release build in build/package. Install it with: sudo apt-get install ./quillon_*.deb
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF \
    -DQUILLON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2
rm -f "$build"/quillon_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(find "$build" -maxdepth 1 -name 'quillon_*.deb' -print -quit)
cp "$deb" .
echo "$(basename "$deb")"
