#!/usr/bin/env bash
# Daily usage: the totals of a day of generated Claude Code and Codex logs (about 300 MB in a
# few hundred sessions, shaped like the tools' own), cold (a fresh process, nothing parsed yet)
# and warm (the same files asked again, as the usage widget asks every 15 s), beside
# `ccusage daily` (npm, pinned, installed by scripts/bench) over the same home. Each figure is
# the median of RUNS runs, ours and the anchor taken in turn so both see the same load.
# BIG_MEGABYTES (0: none) adds one rollout that large of little but token events: the first
# reading of it, and its memory then and after it grew by one line, are measured too; so are
# the bytes read and the threads run while an agent writes it during its first reading, and
# the figures read meanwhile of a fork of a session of FORK_EVENTS token events.
# Usage: daily_usage.sh [BUILD_DIR] [MEGABYTES] [RUNS] [BIG_MEGABYTES] [FORK_EVENTS]
set -euo pipefail
BUILD=${1:-build}
MB=${2:-${DAILY_USAGE_BENCH_MB:-300}}
RUNS=${3:-${DAILY_USAGE_BENCH_RUNS:-5}}
BIG_MB=${4:-${DAILY_USAGE_BENCH_BIG_MB:-0}}
FORK_EVENTS=${5:-${DAILY_USAGE_BENCH_FORK_EVENTS:-1500000}}
TOOL=$(realpath "$BUILD/daily_usage_tool")
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
CCUSAGE=
for candidate in "$BUILD/bench-node/node_modules/.bin/ccusage" node_modules/.bin/ccusage; do
  if [ -x "$candidate" ]; then CCUSAGE=$(realpath "$candidate"); break; fi
done
# Else the same pinned version's binary from package.json, which npm leaves without its mode.
PINNED=node_modules/@ccusage/ccusage-linux-x64/bin/ccusage
if [ -z "$CCUSAGE" ] && [ -f "$PINNED" ]; then
  install -m 0755 "$PINNED" "$TMP/ccusage"
  CCUSAGE=$TMP/ccusage
fi
if [ -z "$CCUSAGE" ]; then echo "daily usage: ccusage not found (scripts/bench installs it)"; exit 1; fi
HOME_DIR=$TMP/home
DAY_MS=$(( $(date -u -d 'yesterday 00:00' +%s) * 1000 ))
read -r FILES BYTES < <("$TOOL" generate "$HOME_DIR" "$MB" "$DAY_MS" "$BIG_MB")

# Only the generated home: no other tool's logs, no pricing fetched.
ccusage_daily() {
  env -u CLAUDE_CONFIG_DIR -u CODEX_HOME HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" NO_COLOR=1 \
    "$CCUSAGE" daily --json --offline --no-cost --timezone UTC >"$TMP/ccusage.json"
}
ccusage_daily  # both read from the page cache, as the files were just written

: >"$TMP/cold"; : >"$TMP/warm"; : >"$TMP/anchor"
for _ in $(seq "$RUNS"); do
  read -r cold warm total < <("$TOOL" time "$HOME_DIR" "$DAY_MS" 20)
  echo "$cold" >>"$TMP/cold"
  echo "$warm" >>"$TMP/warm"
  start=${EPOCHREALTIME/[.,]/}
  ccusage_daily
  end=${EPOCHREALTIME/[.,]/}
  awk -v us=$((end - start)) 'BEGIN { printf "%.3f\n", us / 1000 }' >>"$TMP/anchor"
done

# From the generated day on: the home also holds a session of two days before.
theirs=$(node -e 'const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(d.daily.filter((r) => (r.period ?? r.date) >= process.argv[2]).reduce((s, r) => s + r.totalTokens, 0))' \
  "$TMP/ccusage.json" "$(date -u -d "@$((DAY_MS / 1000))" +%F)")

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
cold=$(median "$TMP/cold"); warm=$(median "$TMP/warm"); anchor=$(median "$TMP/anchor")
size=$(awk -v b="$BYTES" 'BEGIN { printf "%.0f", b / 1048576 }')
echo "daily usage cold ($size MB, $FILES logs): $cold ms vs ccusage daily $anchor ms = $(ratio "$cold" "$anchor")x"
echo "daily usage warm (unchanged logs): $warm ms vs ccusage daily $anchor ms = $(ratio "$warm" "$anchor")x"
echo "daily usage tokens: ours $total, ccusage daily $theirs = $(ratio "$total" "$theirs")x"
if [ "$BIG_MB" -gt 0 ]; then
  read -r first grown first_ms grown_ms exact < <("$TOOL" grow "$HOME_DIR" "$DAY_MS")
  echo "daily usage with a $BIG_MB MB rollout: peak $first MB, $grown MB once it grew by one line ($exact);" \
    "first reading $first_ms ms, the one after the line $grown_ms ms"
  # As the usage widget and the quota view ask: waiting 2 s at most for logs still being read.
  read -r answers threads read_mb logs_mb exact < <("$TOOL" follow "$HOME_DIR" "$DAY_MS" 2000)
  echo "daily usage while the rollout is written during its first reading ($answers answers, at most" \
    "$threads parse threads, $exact): read $read_mb MB vs logs $logs_mb MB = $(ratio "$read_mb" "$logs_mb")x"
  echo "daily usage of a fork of a $FORK_EVENTS-event session, read meanwhile (+: reading):" \
    "$("$TOOL" fork "$TMP/fork" "$FORK_EVENTS" 2000)"
fi
