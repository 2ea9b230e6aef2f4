#!/usr/bin/env bash
# Quota refresh: one `get_ai_quotas` overview over the daily usage benchmark's generated day of
# Claude Code and Codex logs (about 300 MB), with a Claude Code and a Codex account beside them.
# The overview reads today's usage and, for discovery, the accounts, the newest logs and the
# five-hour windows of the same logs; its anchor is the daily usage totals alone over the same
# home, each in a fresh process (cold) and asked again over unchanged files (warm). Each figure
# is the median of RUNS runs, ours and the anchor taken in turn.
# Usage: quota_refresh.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -euo pipefail
BUILD=${1:-build}
MB=${2:-${QUOTA_REFRESH_BENCH_MB:-300}}
RUNS=${3:-${QUOTA_REFRESH_BENCH_RUNS:-5}}
USAGE_TOOL=$(realpath "$BUILD/daily_usage_tool")
QUOTA_TOOL=$(realpath "$BUILD/quota_refresh_tool")
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
HOME_DIR=$TMP/home
DAY_MS=$(( $(date -u -d 'yesterday 00:00' +%s) * 1000 ))
read -r FILES BYTES < <("$USAGE_TOOL" generate "$HOME_DIR" "$MB" "$DAY_MS")

# The accounts the logs belong to, as the tools keep them.
printf '%s' '{"userID":"bench0123456789abcdef","oauthAccount":{"emailAddress":"bench@example.com","subscriptionType":"max"}}' \
  >"$HOME_DIR/.claude.json"
claims=$(printf '%s' '{"email":"bench@example.com","https://api.openai.com/auth":{"chatgpt_plan_type":"plus","chatgpt_account_id":"acct-bench"}}' \
  | base64 -w0 | tr '+/' '-_' | tr -d '=')
printf '{"auth_mode":"chatgpt","tokens":{"id_token":"e30.%s.c2ln","account_id":"acct-bench"}}' "$claims" >"$HOME_DIR/.codex/auth.json"

: >"$TMP/cold"; : >"$TMP/warm"; : >"$TMP/anchor_cold"; : >"$TMP/anchor_warm"
for _ in $(seq "$RUNS"); do
  read -r cold warm items < <(HOME="$HOME_DIR" "$QUOTA_TOOL" time "$HOME_DIR" "$DAY_MS" 5)
  echo "$cold" >>"$TMP/cold"
  echo "$warm" >>"$TMP/warm"
  read -r anchor_cold anchor_warm _ < <("$USAGE_TOOL" time "$HOME_DIR" "$DAY_MS" 5)
  echo "$anchor_cold" >>"$TMP/anchor_cold"
  echo "$anchor_warm" >>"$TMP/anchor_warm"
done
if [ "$items" != 2 ]; then echo "quota refresh: note: the board holds $items accounts, not the 2 of the home"; fi

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
size=$(awk -v b="$BYTES" 'BEGIN { printf "%.0f", b / 1048576 }')
cold=$(median "$TMP/cold"); anchor_cold=$(median "$TMP/anchor_cold")
warm=$(median "$TMP/warm"); anchor_warm=$(median "$TMP/anchor_warm")
echo "quota refresh cold ($size MB, $FILES logs): $cold ms vs daily usage cold $anchor_cold ms = $(ratio "$cold" "$anchor_cold")x"
echo "quota refresh warm (unchanged logs): $warm ms vs daily usage warm $anchor_warm ms = $(ratio "$warm" "$anchor_warm")x"

# A link to the process file system in the Codex sessions folder (once 43-50 s an overview):
# beside the same small home without it. Each figure is the median of the warm runs.
for name in plain linked; do
  mkdir -p "$TMP/$name/.codex/sessions/2026/12"
  cp "$HOME_DIR/.codex/auth.json" "$TMP/$name/.codex/auth.json"
  printf '%s\n' '{"type":"session_meta","payload":{}}' >"$TMP/$name/.codex/sessions/2026/12/rollout.jsonl"
done
ln -s /proc "$TMP/linked/.codex/sessions/proc"
ln -s "$TMP/linked/.codex/sessions" "$TMP/linked/.codex/sessions/2026/loop"
read -r _ linked _ < <(HOME="$TMP/linked" "$QUOTA_TOOL" time "$TMP/linked" "$DAY_MS" 5)
read -r _ plain _ < <(HOME="$TMP/plain" "$QUOTA_TOOL" time "$TMP/plain" "$DAY_MS" 5)
echo "quota refresh with links to /proc and back in the sessions folder: $linked ms vs without them $plain ms = $(ratio "$linked" "$plain")x"
