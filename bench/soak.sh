#!/bin/sh
# Memory over a long run: the real program typed at, switched through its skins, spoken to by an
# agent and its windows opened and closed, sampled every 30 s beside a blank WebKitGTK window on
# the same virtual display (see bench/support/soak.mjs for what is done and read).
# Usage: soak.sh [BUILD_DIR]   (SOAK_MINUTES: the run's length, default 60; a short look: 10-15)
set -eu
BUILD=$(realpath "${1:-build}")
if [ -z "${DISPLAY:-}" ]; then exec "$(dirname "$0")/../tests/with_xvfb.sh" "-screen 0 1920x1080x24" "$0" "$BUILD"; fi
exec node "$(dirname "$(realpath "$0")")/support/soak.mjs" "$BUILD" "${SOAK_MINUTES:-60}"
