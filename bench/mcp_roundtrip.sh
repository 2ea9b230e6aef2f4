#!/usr/bin/env bash
# MCP round trip: start "mizzlet --mcp", initialize, one tools/call, end of input, exit; timed
# from spawn to exit. The anchor is the least any round trip can cost: /bin/true spawned the
# same way (same shell, environment and redirections), the two taken in turn, the same number
# of runs, so both see the same machine load.
# Usage: mcp_roundtrip.sh [BUILD_DIR] [RUNS]. The home is an empty temporary one (the call then
# takes the no-desktop-instance path) unless MCP_BENCH_HOME names one, e.g. that of a running
# instance.
set -euo pipefail
BIN=$(realpath "${1:-build}/mizzlet")
RUNS=${2:-${MCP_BENCH_RUNS:-200}}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
HOME_DIR=${MCP_BENCH_HOME:-$TMP}
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_pet_state","arguments":{}}}' >"$TMP/in"

run_once() {
  env -u XDG_CONFIG_HOME -u MIZZLET_PORT HOME="$HOME_DIR" "$@" <"$TMP/in" >"$TMP/out"
}

# Microseconds one run of the command takes, appended to the file named first.
timed() {
  local into=$1 start end
  shift
  start=${EPOCHREALTIME/[.,]/}
  run_once "$@"
  end=${EPOCHREALTIME/[.,]/}
  echo $((end - start)) >>"$into"
}

run_once "$BIN" --mcp  # warm the page cache
if [ "$(wc -l <"$TMP/out")" -ne 2 ] || ! grep -q '"id":2' "$TMP/out"; then
  echo "unexpected replies:"; cat "$TMP/out"; exit 1
fi
run_once /bin/true

: >"$TMP/ours"
: >"$TMP/anchor"
for _ in $(seq "$RUNS"); do
  timed "$TMP/ours" "$BIN" --mcp
  timed "$TMP/anchor" /bin/true
done

# "<mean> <p95>" in milliseconds.
stats() {
  sort -n "$1" | awk '
    { v[NR] = $1; sum += $1 }
    END {
      i = int(0.95 * NR + 0.999999); if (i < 1) i = 1; if (i > NR) i = NR
      printf "%.3f %.3f\n", sum / NR / 1000, v[i] / 1000
    }'
}
read -r mean p95 < <(stats "$TMP/ours")
read -r anchor_mean anchor_p95 < <(stats "$TMP/anchor")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "mcp round trip, mean of $RUNS (initialize + tools/call): $mean ms vs /bin/true spawn $anchor_mean ms = $(ratio "$mean" "$anchor_mean")x"
echo "mcp round trip, p95 of $RUNS (initialize + tools/call): $p95 ms vs /bin/true spawn $anchor_p95 ms = $(ratio "$p95" "$anchor_p95")x"
