#!/bin/sh
# The capybara's frame cost in headless Chromium, high and low tier, each beside an empty
# three.js scene on the same harness; its draw calls and triangles from the live pet's stats();
# and how long a cold page takes to create it, meshing in workers against meshing on the page's
# thread (see bench/support/capybara_frame.mjs). The pages import three.js from web/vendor,
# which the build copies there.
# Usage: capybara_frame.sh [BUILD_DIR] [ROUNDS] [FRAMES]
set -eu
ROOT=$(dirname "$(realpath "$0")")/..
if [ ! -f "$ROOT/web/vendor/three.module.js" ]; then
  echo "web/vendor/three.module.js is missing: build first (cmake --build ${1:-build})" >&2
  exit 1
fi
exec node "$ROOT/bench/support/capybara_frame.mjs" "${2:-${CAPYBARA_BENCH_ROUNDS:-5}}" "${3:-${CAPYBARA_BENCH_FRAMES:-60}}"
