#!/usr/bin/env bash
# Installs what Kestrova! needs, builds a Release and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
binary=build/release/src/kestrova
# The talk ports 517 and 518 are privileged; let the binary bind them without running as root.
if [ "$(id -u)" -ne 0 ] && [ -z "${KESTROVA_TALK_PORT:-}${KESTROVA_OTALK_PORT:-}" ]; then
    sudo setcap cap_net_bind_service=+ep "$binary" || echo "setcap failed: see README (Ports)" >&2
fi
exec "$binary" "$@"
