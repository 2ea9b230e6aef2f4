#!/bin/sh
# The doll's frame cost in headless Chromium, high and low tier, each beside an empty three.js
# scene on the same harness, and its draw calls and triangles from the live pet's stats() (see
# bench/support/doll_frame.mjs). The pages import three.js from web/vendor, which the build
# copies there.
# Usage: doll_frame.sh [BUILD_DIR] [ROUNDS] [FRAMES]
set -eu
ROOT=$(dirname "$(realpath "$0")")/..
if [ ! -f "$ROOT/web/vendor/three.module.js" ]; then
  echo "web/vendor/three.module.js is missing: build first (cmake --build ${1:-build})" >&2
  exit 1
fi
exec node "$ROOT/bench/support/doll_frame.mjs" "${2:-${DOLL_BENCH_ROUNDS:-5}}" "${3:-${DOLL_BENCH_FRAMES:-60}}"
