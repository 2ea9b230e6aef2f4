#!/bin/sh
# Event fan-out of the bridge: 1000 subscribers on the event stream of a running instance under
# its own virtual display, the time from one agent call to all of them having its message,
# beside one thread writing the same frame to each socket in turn (see bench/bridge_fanout.cpp).
# Usage: bridge_fanout.sh [BUILD_DIR] [SUBSCRIBERS] [ROUNDS]
set -eu
BUILD=$(realpath "${1:-build}")
SUBSCRIBERS=${2:-1000}
ROUNDS=${3:-30}
if [ -z "${DISPLAY:-}" ]; then exec "$(dirname "$0")/../tests/with_xvfb.sh" "-screen 0 1280x720x24" "$0" "$BUILD" "$SUBSCRIBERS" "$ROUNDS"; fi
WORK=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/support/bridge_instance.sh"
trap 'stop_bridge_instance; rm -rf "$WORK"' EXIT
start_bridge_instance "$BUILD/mizzlet"
"$BUILD/bridge_fanout" "$BRIDGE_PORT" "$BRIDGE_KEY" "$BRIDGE_TOKEN" "$SUBSCRIBERS" "$ROUNDS"
