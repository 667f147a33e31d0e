#!/usr/bin/env bash
# Installs what Kestrova! needs and runs every check: the layer rule; the whole test suite twice,
# built with AddressSanitizer and UndefinedBehaviorSanitizer (Debug) and as users get it
# (Release); the benchmarks and fuzz targets built, and each fuzz target run briefly over its
# seed corpus. Arguments go to both ctest runs. With CI set, a test that skips fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-layers.sh
for flavour in asan releasetests bench fuzz; do
    scripts/build.sh "$flavour"
done

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The tests of one flavour's last run that skipped: a CTest skip, or a QSKIP inside a Qt Test
# executable, which CTest counts as passed.
skipped() {
    local dir=build/$1
    sed -nE 's/.*Test +#[0-9]+: ([^ ]+) .*\*\*\*Skipped.*/\1: skipped by CTest/p' "$dir/ctest.out"
    awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
         /^SKIP +:/ { sub(/^SKIP +: */, ""); print name ": " $0 }' \
        "$dir/Testing/Temporary/LastTest.log"
}

failed=()
# One after the other: the interop tests of both flavours use the same talk ports.
for flavour in asan releasetests; do
    echo "== test suite: $flavour"
    if ! ctest --test-dir "build/$flavour" --output-on-failure -j "${KESTROVA_TEST_JOBS:-2}" "$@" \
        | tee "build/$flavour/ctest.out"; then
        failed+=("$flavour suite")
    fi
    skips=$(skipped "$flavour")
    if [ -n "$skips" ]; then
        echo "Skipped in the $flavour suite:"
        echo "$skips" | sed 's/^/    /'
        if [ -n "${CI:-}" ]; then
            echo "A test that skips in CI never runs: make it run here, or fail." >&2
            failed+=("$flavour skips")
        fi
    fi
done

echo "== fuzz targets"
scripts/fuzz.sh "${KESTROVA_FUZZ_SECONDS:-5}" || failed+=("fuzz")

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "All checks passed."
