#!/bin/sh
# The real binary under a virtual display with an empty home: the pet window "main" appears
# at the bottom right of the work area at the size the placement computes, 32-bit (see-through),
# undecorated, above other windows, without taskbar entry; the input guide opens only in a
# Wayland session without readable input devices; and without any display the program stops
# with 101 and "cannot open display".
set -eu
BIN=$(realpath "$1")
# Every wait ends by the test's own time limit (MIZZLET_TEST_TIME_LIMIT, from its CTest TIMEOUT)
# but a margin for the clean-up, or after a minute when it is unset, and then says what it
# waited for.
if [ -z "${MIZZLET_TEST_DEADLINE:-}" ]; then
  if [ -n "${MIZZLET_TEST_TIME_LIMIT:-}" ]; then
    MIZZLET_TEST_DEADLINE=$(( $(date +%s) + MIZZLET_TEST_TIME_LIMIT - 20 ))
  else
    MIZZLET_TEST_DEADLINE=$(( $(date +%s) + 60 ))
  fi
  export MIZZLET_TEST_DEADLINE
fi
seconds_left() {
  left=$(( MIZZLET_TEST_DEADLINE - $(date +%s) ))
  if [ "$left" -gt 1 ]; then echo "$left"; else echo 1; fi
}
if [ -z "${MIZZLET_E2E_DISPLAY:-}" ]; then
  # A runtime folder of its own: the run beside this one (the XWayland session) checks at the
  # same moment, and each would take the other for a running instance.
  runtime=$(mktemp -d)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME=/nonexistent XDG_RUNTIME_DIR="$runtime" \
    timeout "$(seconds_left)" "$BIN" 2>&1) && rc=0 || rc=$?
  rm -rf "$runtime"
  [ "$rc" != 124 ] || { echo "gave up waiting for the program to end without a display"; exit 1; }
  [ "$rc" = 101 ] || { echo "no display: exit $rc"; exit 1; }
  [ "$out" = "cannot open display" ] || { echo "no display: said '$out'"; exit 1; }
  exec env MIZZLET_E2E_DISPLAY=1 "$(dirname "$0")/../with_xvfb.sh" "-screen 0 1920x1080x24" "$0" "$BIN"
fi
# Its own home, XDG folders and bridge port, as the other end-to-end tests give it (support.mjs),
# so neither the caller's settings nor an instance already running get in the way.
HOME_DIR=$(mktemp -d)
LOG=$(mktemp)
pid=
# The web processes may still be writing into the home for a moment after the program ends.
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -f "$LOG"
  for _ in 1 2 3 4 5; do rm -rf "$HOME_DIR" 2>/dev/null && return; sleep 0.2; done
  rm -rf "$HOME_DIR"
}
trap cleanup EXIT
mkdir -m 700 "$HOME_DIR/.run"
PORT=$(node --input-type=module -e \
  "import { freePort } from '$(dirname "$(realpath "$0")")/support.mjs'; console.log(await freePort());")
env HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_DATA_HOME="$HOME_DIR/.local/share" \
  XDG_CACHE_HOME="$HOME_DIR/.cache" XDG_RUNTIME_DIR="$HOME_DIR/.run" MIZZLET_PORT="$PORT" \
  "$BIN" >"$LOG" 2>&1 &
pid=$!
# What the program said, and whether it still runs, go with any failure.
fail() {
  echo "$1"
  if kill -0 "$pid" 2>/dev/null; then echo "(the program still runs)"
  else echo "(the program had ended)"; fi
  echo "--- what it printed (last lines):"; tail -n 30 "$LOG"
  exit 1
}
past_deadline() { [ "$(date +%s)" -ge "$MIZZLET_TEST_DEADLINE" ]; }
# Wait until the window is mapped where the setup puts it (the page sizes it once the pet is
# built, which on a busy machine takes a while), or until the program ends without it.
now=
while :; do
  past_deadline && fail "gave up waiting for the pet window in place: ${now:-no window}"
  id=$(xwininfo -root -tree 2>/dev/null | awk '/"Mizzlet": \("mizzlet"/ {print $1; exit}')
  if [ -n "$id" ]; then
    now=$(xwininfo -id "$id")
    if echo "$now" | grep -q 'Absolute upper-left X:  1532' && echo "$now" | grep -q 'Width: 364' &&
       echo "$now" | grep -q 'Height: 454'; then break; fi
  fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its pet window was in place: ${now:-no window}"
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
# The input guide beside the pet: in a Wayland session where no input device can be read it
# opens by itself (typing in Wayland windows cannot reach the pet); on X11 it never does.
guide_expected=
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  guide_expected=1
  for dev in /dev/input/event*; do
    if [ -r "$dev" ]; then guide_expected=; fi
  done
fi
guide() { xwininfo -root -tree | grep '"Mizzlet · 权限引导"' || true; }
if [ -n "$guide_expected" ]; then
  until guide | grep -q '352x292'; do
    past_deadline && fail "gave up waiting for the input guide in a Wayland session without input devices"
    sleep 0.1
  done
  xdotool search --onlyvisible --name '权限引导' >/dev/null || fail "the input guide is not shown: $(guide)"
elif [ -z "${WAYLAND_DISPLAY:-}" ]; then
  [ -z "$(guide)" ] || fail "an input guide on X11: $(guide)"
fi
# Ctrl+Shift+Q, pressed once on the display, quits with exit code 0: the program holds the
# shortcut before its pet window can map, so a press that finds the window in place is never
# lost.
xdotool key ctrl+shift+q
# Until the program has ended (gone, or a zombie that `wait` collects).
while ps -o stat= -p "$pid" | grep -qv Z; do
  past_deadline && fail "gave up waiting for the program to quit at Ctrl+Shift+Q"
  sleep 0.1
done
wait $pid && rc=0 || rc=$?
[ "$rc" = 0 ] || fail "quit shortcut: exit code $rc"
echo "desktop window ok"
