#!/usr/bin/env bash
# Growing logs: a Codex rollout and a Claude Code transcript, two Codex rollouts without rate
# limits and two Claude Code transcripts without cost lines (one size the first look at a log's
# end covers, one it does not), and an Antigravity conversation's transcript (large and small),
# each written on by an agent while the quota view asks for an overview after every round of appends (the view asks every 1-2 s). The
# bytes the process read (rchar) stand beside the logs' final size: a log that grows should be
# read about once by the whole program. Its CPU time over the appends and overviews stands
# beside one cold overview of the final logs in a fresh process (one reading of them).
# Usage: log_growth.sh [BUILD_DIR] [START_MB] [END_MB] [STEPS]
# (START_MB and END_MB size the Codex and Claude Code logs; the other cases have sizes of their
# own.)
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
# tool, logs, start MB, end MB
CASES=(
  "codex 1 $START_MB $END_MB"
  "claude 1 $START_MB $END_MB"
  "codex-norate 2 50 60"
  "codex-norate 2 200 240"
  "claude-nocost 2 50 60"
  "claude-nocost 2 200 240"
  "antigravity 1 80 90"
  "antigravity 1 10 12"
)
for case in "${CASES[@]}"; do
  read -r tool logs start_mb end_mb <<<"$case"
  home=$TMP/$tool
  mkdir -p "$home"
  read -r read_bytes cpu log_bytes < <(HOME="$home" "$TOOL" grow "$home" "$tool" "$start_mb" "$end_mb" "$STEPS" "$logs")
  read -r _ once_cpu < <(HOME="$home" "$TOOL" once "$home")
  what="$tool: $logs log(s) growing ${start_mb}->${end_mb} MB in $STEPS appends"
  echo "$what, an overview after each: read $(mb "$read_bytes") MB vs the logs' final $(mb "$log_bytes") MB = $(ratio "$read_bytes" "$log_bytes")x"
  echo "$what, CPU over the appends and overviews: $cpu ms vs one cold overview of the final logs $once_cpu ms = $(ratio "$cpu" "$once_cpu")x"
  rm -rf "$home"
done
