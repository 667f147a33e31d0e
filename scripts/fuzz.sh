#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for a few seconds (first argument, default 5) over its
# seed corpus fuzz/corpus-<name> when there is one. New inputs go to a scratch folder, so the
# seeds stay as they are. Fails when a target finds a fault or does not run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shopt -s nullglob
targets=(build/fuzz/fuzz/*_fuzzer)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in build/fuzz (scripts/build.sh fuzz)" >&2
    exit 1
fi
status=0
for target in "${targets[@]}"; do
    [ -x "$target" ] || continue
    name=$(basename "$target" _fuzzer)
    corpus=()
    [ -d "fuzz/corpus-$name" ] && corpus=("fuzz/corpus-$name")
    mkdir -p "$scratch/$name"
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$scratch/" "$scratch/$name" "${corpus[@]}" >"$scratch/$name.log" 2>&1; then
        echo "$name: $(grep -Eo 'Done [0-9]+ runs.*' "$scratch/$name.log" | tail -1)"
    else
        echo "$name FAILED:" >&2
        tail -40 "$scratch/$name.log" >&2
        for crash in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
            echo "input $(basename "$crash"): $(od -An -tx1 "$crash" | head -4 | tr -s ' \n' ' ')" >&2
        done
        status=1
    fi
done
exit $status
