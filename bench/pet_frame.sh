#!/bin/sh
# Each named pet skin's frame cost in headless Chromium, high and low tier, beside an empty
# three.js scene on the same harness, and its draw calls and triangles from the live pet's
# stats() (see bench/support/pet_frame.mjs). The pages import three.js from web/vendor, which the
# build copies there. scripts/bench names the skins.
# Usage: pet_frame.sh BUILD_DIR SKIN... (PET_BENCH_ROUNDS, PET_BENCH_FRAMES: batches and their size)
set -eu
ROOT=$(dirname "$(realpath "$0")")/..
BUILD=${1:-build}
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
  echo "usage: $0 BUILD_DIR SKIN..." >&2
  exit 2
fi
if [ ! -f "$ROOT/web/vendor/three.module.js" ]; then
  echo "web/vendor/three.module.js is missing: build first (cmake --build $BUILD)" >&2
  exit 1
fi
exec node "$ROOT/bench/support/pet_frame.mjs" "${PET_BENCH_ROUNDS:-5}" "${PET_BENCH_FRAMES:-60}" "$@"
