#!/bin/sh
# The didi's torso rebuild cost in node (pure functions, no GPU): see bench/didi_loft.mjs.
# Usage: didi_loft.sh [BUILD_DIR] [ROUNDS] [N]
set -eu
ROOT=$(dirname "$(realpath "$0")")/..
exec node "$ROOT/bench/didi_loft.mjs" "${2:-${DIDI_LOFT_ROUNDS:-7}}" "${3:-${DIDI_LOFT_N:-2000}}"
