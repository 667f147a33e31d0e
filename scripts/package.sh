#!/usr/bin/env bash
# Builds a Release and makes the Debian package of it: build/release/kestrova_<version>_<arch>.deb.
# Install it with `sudo apt install ./build/release/kestrova_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
cd build/release
cpack -G DEB
