#!/usr/bin/env bash
# A growing log: a Codex rollout and a Claude Code transcript written on by an agent while the
# quota view asks for an overview after every append (the view asks every 1-2 s). The bytes
# the process read (rchar) stand beside the log's final size: a log that grows should be read
# about once by the whole program. Its CPU time over the appends and overviews stands beside
# one cold overview of the final log in a fresh process (one reading of it).
# Usage: log_growth.sh [BUILD_DIR] [START_MB] [END_MB] [STEPS]
set -euo pipefail
BUILD=${1:-build}
START_MB=${2:-${LOG_GROWTH_BENCH_START_MB:-300}}
END_MB=${3:-${LOG_GROWTH_BENCH_END_MB:-360}}
STEPS=${4:-${LOG_GROWTH_BENCH_STEPS:-30}}
TOOL=$(realpath "$BUILD/quota_refresh_tool")
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
for tool in codex claude; do
  home=$TMP/$tool
  mkdir -p "$home"
  read -r read_bytes cpu log_bytes < <(HOME="$home" "$TOOL" grow "$home" "$tool" "$START_MB" "$END_MB" "$STEPS")
  read -r _ once_cpu < <(HOME="$home" "$TOOL" once "$home")
  echo "$tool log growing ${START_MB}->${END_MB} MB in $STEPS appends, an overview after each: read $(mb "$read_bytes") MB vs the log's final $(mb "$log_bytes") MB = $(ratio "$read_bytes" "$log_bytes")x"
  echo "$tool log growing, CPU over the appends and overviews: $cpu ms vs one cold overview of the final log $once_cpu ms = $(ratio "$cpu" "$once_cpu")x"
  rm -rf "$home"
done
