#!/bin/sh
# Runs a test program on a virtual display with a session bus of its own, in an empty home, so
# the accessibility bus that the session starts on demand (and its socket) belongs to the test.
# Input comes from XTest on that display, which the kernel's devices never see: the X server's
# raw events are the source even where the tester may read the input devices.
set -eu
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
mkdir -m 700 "$HOME_DIR/.run"
env -u NO_AT_BRIDGE -u AT_SPI_BUS_ADDRESS -u DBUS_SESSION_BUS_ADDRESS HOME="$HOME_DIR" \
  XDG_RUNTIME_DIR="$HOME_DIR/.run" XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_DATA_HOME="$HOME_DIR/.local/share" \
  XDG_CACHE_HOME="$HOME_DIR/.cache" MIZZLET_INPUT_SOURCE=xinput2 \
  dbus-run-session -- "$(dirname "$0")/../../with_xvfb.sh" "-screen 0 1280x1024x24" "$@"
