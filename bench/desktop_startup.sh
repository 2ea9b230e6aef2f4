#!/bin/sh
# Desktop start-up and memory, each beside a blank WebKitGTK window (blank_webview, built from
# bench/blank_webview.c: one GtkWindow, one WebKitWebView loading about:blank) measured the same
# way in the same run: the time from spawn to the pet page's first command (the blank window: to
# its load finishing), and the proportional set size of the process and everything it started
# (the web processes) after 10 s of idling. The two take turns, RUNS runs each, each in an empty
# home of its own; the medians are reported. Runs under its own virtual display.
# Usage: desktop_startup.sh [BUILD_DIR] [RUNS]
set -eu
BUILD=$(realpath "${1:-build}")
RUNS=${2:-${DESKTOP_BENCH_RUNS:-3}}
if [ -z "${DISPLAY:-}" ]; then exec "$(dirname "$0")/../tests/with_xvfb.sh" "-screen 0 1920x1080x24" "$0" "$BUILD" "$RUNS"; fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SUPPORT=$(dirname "$(realpath "$0")")/../tests/e2e/support.mjs

descendants() {
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# One run of a command, which writes "<marker> <unix ms>" on standard error when it is ready:
# appends "<ms from spawn to ready> <PSS in KiB> <processes>" to the file named first.
measure() {
  into=$1 marker=$2
  shift 2
  home=$(mktemp -d "$WORK/home.XXXXXX")
  mkdir -m 700 "$home/.run"
  # A bridge port of its own, so an instance already running does not get in the way.
  port=$(node --input-type=module -e "import { freePort } from '$SUPPORT'; console.log(await freePort());")
  start=$(date +%s%3N)
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.run" MIZZLET_PORT="$port" \
    MIZZLET_TRACE_FIRST_COMMAND=1 "$@" >/dev/null 2>"$home/stderr" &
  pid=$!
  i=0
  while ! grep -q "^$marker " "$home/stderr" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 300 ] || ! kill -0 $pid 2>/dev/null; then
      echo "$*: no '$marker' within 30 s"; cat "$home/stderr"; kill $pid 2>/dev/null; exit 1
    fi
    sleep 0.1
  done
  ready=$(grep "^$marker " "$home/stderr" | head -1 | cut -d' ' -f2)
  sleep 10
  pids="$pid $(descendants $pid | tr '\n' ' ')"
  total=0
  for p in $pids; do
    kb=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  kill $pid
  wait $pid 2>/dev/null || true
  # The next run starts only when the web processes of this one have gone (bounded).
  i=0
  while [ $i -lt 50 ] && ps -p "$(echo $pids | tr ' ' ',')" >/dev/null 2>&1; do i=$((i + 1)); sleep 0.1; done
  echo "$((ready - start)) $total $(echo $pids | wc -w)" >>"$into"
}

for _ in $(seq "$RUNS"); do
  measure "$WORK/ours" first-command "$BUILD/mizzlet"
  measure "$WORK/anchor" load-finished "$BUILD/blank_webview"
done

# The median of column $2 of file $1.
median() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ms=$(median "$WORK/ours" 1)
anchor_ms=$(median "$WORK/anchor" 1)
kib=$(median "$WORK/ours" 2)
anchor_kib=$(median "$WORK/anchor" 2)
echo "desktop start-up, median of $RUNS (spawn to the pet page's first command vs to a blank WebKitGTK window's load finished): $ms ms vs $anchor_ms ms = $(ratio "$ms" "$anchor_ms")x"
echo "desktop memory after 10 s idle, median of $RUNS (PSS of the process and its web processes, $(median "$WORK/ours" 3) vs $(median "$WORK/anchor" 3) processes): $(mib "$kib") MiB vs $(mib "$anchor_kib") MiB = $(ratio "$kib" "$anchor_kib")x"
