#!/usr/bin/env bash
# MCP round trip: start "mizzlet --mcp", initialize, one tools/call, end of input, exit; timed
# from spawn to exit, repeated. Prints the mean and the 95th percentile in milliseconds.
# Usage: mcp_roundtrip.sh [BIN] [RUNS]. The home is an empty temporary one (the call then takes
# the no-desktop-instance path) unless MCP_BENCH_HOME names one, e.g. that of a running instance.
set -euo pipefail
BIN=$(realpath "${1:-build/mizzlet}")
RUNS=${2:-200}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
HOME_DIR=${MCP_BENCH_HOME:-$TMP}
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_pet_state","arguments":{}}}' >"$TMP/in"

run_once() {
  env -u USERPROFILE -u MIZZLET_PORT HOME="$HOME_DIR" "$BIN" --mcp <"$TMP/in" >"$TMP/out"
}

run_once  # warm the page cache
if [ "$(wc -l <"$TMP/out")" -ne 2 ] || ! grep -q '"id":2' "$TMP/out"; then
  echo "unexpected replies:"; cat "$TMP/out"; exit 1
fi

: >"$TMP/us"
for _ in $(seq "$RUNS"); do
  start=${EPOCHREALTIME/[.,]/}
  run_once
  end=${EPOCHREALTIME/[.,]/}
  echo $((end - start)) >>"$TMP/us"
done

sort -n "$TMP/us" | awk -v runs="$RUNS" '
  { v[NR] = $1; sum += $1 }
  END {
    i = int(0.95 * NR + 0.999999); if (i < 1) i = 1; if (i > NR) i = NR
    printf "mcp round trip (initialize + tools/call, %d runs): mean %.2f ms, p95 %.2f ms\n", runs, sum / NR / 1000, v[i] / 1000
  }'
