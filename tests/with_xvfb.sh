#!/bin/sh
# Runs a command under a virtual display of its own: Xvfb picks a free display number itself
# (-displayfd), so tests started side by side never share one, as two "xvfb-run -a" started at
# the same moment can. The server never resets when its last client leaves: a test that connects
# again after closing every connection would otherwise meet the reset and be refused.
# Usage: with_xvfb.sh "<Xvfb screen arguments>" command [args...]
set -eu
screen=$1
shift
dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT INT TERM
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -noreset $screen 3>"$dir/display" 2>"$dir/log" &
server=$!
# Xvfb names its display or ends; one that does neither within a minute is given up on.
deadline=$(( $(date +%s) + 60 ))
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null; then cat "$dir/log" >&2; exit 1; fi
  if [ "$(date +%s)" -ge "$deadline" ]; then echo "gave up waiting for Xvfb to name its display" >&2; cat "$dir/log" >&2; exit 1; fi
  sleep 0.05
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
unset XAUTHORITY
"$@"
