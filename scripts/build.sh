#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>: release (the program as users get it),
# releasetests (the same optimised build with its tests), asan, bench or fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=${KESTROVA_JOBS:-$(nproc)}
case "$flavour" in
    release) args=(-DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF) ;;
    releasetests) args=(-DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON) ;;
    bench) args=(-DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=ON) ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON) ;;
    fuzz) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_TESTS=OFF -DKESTROVA_FUZZ=ON
                -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja "${args[@]}" >/dev/null
cmake --build "build/$flavour" -j "$jobs"
