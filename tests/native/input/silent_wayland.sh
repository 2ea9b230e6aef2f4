#!/bin/sh
# Runs a command as if in a Wayland session whose compositor takes the connection and never
# answers: WAYLAND_DISPLAY names a socket that accepts and stays silent. A program that tried
# the Wayland side would wait on it for ever; one that takes XWayland's X11 side does not, in
# any of its processes: a connection made to the socket fails the run, whatever the command said.
set -eu
DIR=$(mktemp -d)
SOCKET="$DIR/wayland-silent"
node -e "require('net').createServer(() => require('fs').appendFileSync(process.argv[2], 'x'))
  .listen(process.argv[1])" "$SOCKET" "$DIR/connections" &
listener=$!
trap 'kill "$listener" 2>/dev/null || true; rm -rf "$DIR"' EXIT
i=0
while [ ! -S "$SOCKET" ]; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "the silent socket did not appear"; exit 1; }
  sleep 0.05
done
# An absolute path: the program under test gets a runtime folder of its own.
WAYLAND_DISPLAY="$SOCKET" "$@" && rc=0 || rc=$?
if [ -s "$DIR/connections" ]; then
  echo "$(wc -c < "$DIR/connections") connection(s) made to the Wayland display"
  exit 1
fi
exit "$rc"
