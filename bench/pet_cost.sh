#!/bin/sh
# The pet's cost at rest: the real program under its own virtual display, each skin stored as
# the pet page's choice in an empty home, CPU of the whole process tree (the program and its web
# processes) and of the main process alone over a window of idling, and again while xdotool
# types about six keys a second, with the frames a second the page ran and drew (its own count);
# for one skin also asleep after the page's idle limit; the time from launch to the first drawn
# pet frame (for the first skin also of a second start in the same home) and from the tray's
# click to the control centre's content. Beside a blank WebKitGTK window (bench/blank_webview.c)
# measured the same way in the same run (its page load for times), and beside the same window
# showing a WebGL canvas the pet's size drawn ten times a second (bench/support/webgl_floor.html).
# Usage: pet_cost.sh [BUILD_DIR] [SKIN...]   (PET_COST_SECONDS: the measured window, default 30;
# PET_COST_ASLEEP: the skin also measured asleep, default cat)
set -eu
BUILD=$(realpath "${1:-build}")
[ $# -gt 0 ] && shift
SKINS=${*:-capybara cat doll didi usagi hellokitty rilakkuma}
if [ -z "${DISPLAY:-}" ]; then exec "$(dirname "$0")/../tests/with_xvfb.sh" "-screen 0 1920x1080x24" "$0" "$BUILD" $SKINS; fi
exec node "$(dirname "$(realpath "$0")")/support/pet_cost.mjs" "$BUILD" "${PET_COST_SECONDS:-30}" $SKINS
