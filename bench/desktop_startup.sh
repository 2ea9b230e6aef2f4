#!/bin/sh
# Desktop start-up: time from process start to the pet page's first command, and the resident
# memory of the whole program (the shell and its web processes) after 10 s of idling.
# Runs under its own virtual display.
set -eu
BIN=$(realpath "${1:-build/mizzlet}")
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$BIN"; fi
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
LOG="$HOME_DIR/stderr"
start=$(date +%s%3N)
HOME="$HOME_DIR" MIZZLET_TRACE_FIRST_COMMAND=1 "$BIN" 2>"$LOG" &
pid=$!
i=0
while ! grep -q '^first-command' "$LOG" 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 300 ] && { echo "no command within 30 s"; kill $pid; exit 1; }
  sleep 0.1
done
first=$(grep '^first-command' "$LOG" | head -1 | cut -d' ' -f2)
echo "start to first page command: $((first - start)) ms"
sleep 10
# The shell and every process it started (the web processes), by proportional set size.
pids="$pid $(pgrep -P $pid | tr '\n' ' ')"
total=0
for p in $pids; do
  kb=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0)
  total=$((total + ${kb:-0}))
done
echo "memory of all processes after 10 s idle: $((total / 1024)) MiB (PSS, $(echo $pids | wc -w) processes)"
kill $pid
wait $pid 2>/dev/null || true
