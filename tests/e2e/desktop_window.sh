#!/bin/sh
# The real binary under a virtual display with an empty home: the pet window "main" appears
# at the bottom right of the work area at the size the placement computes, 32-bit (see-through),
# undecorated, above other windows, without taskbar entry; and without any display the
# program stops with 101 and "cannot open display".
set -eu
BIN=$(realpath "$1")
if [ -z "${MIZZLET_E2E_DISPLAY:-}" ]; then
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME=/nonexistent "$BIN" 2>&1) && rc=0 || rc=$?
  [ "$rc" = 101 ] || { echo "no display: exit $rc"; exit 1; }
  [ "$out" = "cannot open display" ] || { echo "no display: said '$out'"; exit 1; }
  exec env MIZZLET_E2E_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$BIN"
fi
HOME_DIR=$(mktemp -d)
HOME="$HOME_DIR" "$BIN" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$HOME_DIR"' EXIT
fail() { echo "$1"; exit 1; }
# Wait until the window is mapped where the setup puts it.
i=0
while :; do
  id=$(xwininfo -root -tree 2>/dev/null | awk '/"Mizzlet": \("mizzlet"/ {print $1; exit}')
  if [ -n "$id" ]; then
    now=$(xwininfo -id "$id")
    if echo "$now" | grep -q 'Absolute upper-left X:  1532' && echo "$now" | grep -q 'Width: 364' &&
       echo "$now" | grep -q 'Height: 454'; then break; fi
  fi
  i=$((i + 1)); [ $i -gt 200 ] && fail "the pet window did not appear in place"
  sleep 0.1
done
info=$(xwininfo -id "$id")
echo "$info" | grep -q 'Absolute upper-left Y:  618' || fail "wrong y: $info"
echo "$info" | grep -q 'Width: 364' || fail "wrong width: $info"
echo "$info" | grep -q 'Height: 454' || fail "wrong height: $info"
echo "$info" | grep -q 'Depth: 32' || fail "not a see-through visual: $info"
xprop -id "$id" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0, 0x0' || fail "decorated"
state=$(xprop -id "$id" _NET_WM_STATE)
echo "$state" | grep -q _NET_WM_STATE_ABOVE || fail "not above: $state"
echo "$state" | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "in the taskbar: $state"
# Ctrl+Shift+Q, pressed on the display, quits with exit code 0.
xdotool key ctrl+shift+q
wait $pid && rc=0 || rc=$?
[ "$rc" = 0 ] || fail "quit shortcut: exit code $rc"
echo "desktop window ok"
