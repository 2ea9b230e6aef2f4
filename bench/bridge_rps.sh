#!/bin/sh
# The bridge under load, beside nginx with one worker serving the same JSON bytes as a file on
# another loopback port of the same run; the two take turns. wrk opens a new connection for each
# request ("Connection: close") from 1, 32 and 256 connections at once, on GET /api/state of a
# running instance under its own virtual display: the bridge's cheapest route that still checks
# Host and token and reads the mirror. Every request must be answered: errors are printed, and
# any error fails the run once all figures are out. CPU per request is what each server spent
# (utime + stime of its processes, /proc/<pid>/stat) over the requests it answered.
# Then SUBSCRIBERS event-stream clients connect all at once (bench/bridge_subscribers.cpp): how
# many got their snapshot, and the instance's threads while they are all open.
# Usage: bridge_rps.sh [BUILD_DIR] [SECONDS] [SUBSCRIBERS]
set -eu
BUILD=$(realpath "${1:-build}")
SECONDS_EACH=${2:-${BRIDGE_BENCH_SECONDS:-10}}
SUBSCRIBERS=${3:-1000}
if [ -z "${DISPLAY:-}" ]; then exec "$(dirname "$0")/../tests/with_xvfb.sh" "-screen 0 1280x720x24" "$0" "$BUILD" "$SECONDS_EACH" "$SUBSCRIBERS"; fi
for tool in wrk nginx; do
  command -v $tool >/dev/null || [ -x /usr/sbin/$tool ] || { echo "$tool is missing (scripts/setup --bench)"; exit 1; }
done
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
WORK=$(mktemp -d)
NGINX_PID=
cleanup() {
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  stop_bridge_instance
  rm -rf "$WORK"
}
. "$(dirname "$(realpath "$0")")/support/bridge_instance.sh"
trap cleanup EXIT
start_bridge_instance "$BUILD/mizzlet"

# The anchor serves what the bridge answers, as a file; its worker must be able to read it.
chmod 755 "$WORK"
mkdir -m 755 "$WORK/www" "$WORK/nginx"
curl -sf -H "Authorization: Bearer $BRIDGE_TOKEN" "http://127.0.0.1:$BRIDGE_PORT/api/state" >"$WORK/www/state.json"
chmod 644 "$WORK/www/state.json"
NGINX_PORT=$(free_port)
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  types { application/json json; }
  server {
    listen 127.0.0.1:$NGINX_PORT backlog=4096;
    root $WORK/www;
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" &
NGINX_PID=$!
i=0
until curl -sf -o /dev/null "http://127.0.0.1:$NGINX_PORT/state.json"; do
  i=$((i + 1))
  [ $i -gt 100 ] && { echo "nginx did not start"; cat "$WORK/nginx/error.log"; exit 1; }
  sleep 0.1
done

ours_url="http://127.0.0.1:$BRIDGE_PORT/api/state"
anchor_url="http://127.0.0.1:$NGINX_PORT/state.json"

# CPU ticks spent so far by the processes named (fields 14 and 15 of their stat, after the name).
cpu_ticks() {
  for pid in "$@"; do sed 's/^.*) //' "/proc/$pid/stat"; done | awk '{ sum += $12 + $13 } END { print sum + 0 }'
}
# The master and its one worker.
nginx_pids() { echo "$NGINX_PID $(pgrep -P "$NGINX_PID" | tr '\n' ' ')"; }

# One wrk run against URL from CONNECTIONS connections, with the CPU ticks of PIDS over it:
# sets REQUESTS, RPS, ERRORS (socket errors and other replies than 2xx), P50 and TICKS.
load() {
  url=$1 connections=$2
  shift 2
  threads=$((connections < 2 ? 1 : 2))
  before=$(cpu_ticks "$@")
  out=$(wrk -t$threads -c"$connections" -d"${SECONDS_EACH}s" --latency -H "Connection: close" \
    -H "Authorization: Bearer $BRIDGE_TOKEN" "$url")
  after=$(cpu_ticks "$@")
  TICKS=$((after - before))
  REQUESTS=$(echo "$out" | awk '/ requests in / { print $1 }')
  RPS=$(echo "$out" | awk '/^Requests\/sec:/ { print $2 }')
  P50=$(echo "$out" | awk '$1 == "50%" { print $2 }')
  ERRORS=$(echo "$out" | awk '/Socket errors:/ { gsub(",", ""); n += $4 + $6 + $8 + $10 } /Non-2xx/ { n += $NF } END { print n + 0 }')
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# Microseconds of CPU per request from clock ticks.
per_request() { awk -v t="$1" -v n="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", (n > 0 ? t * 1e6 / hz / n : 0) }'; }

wrk -t1 -c4 -d1s -H "Connection: close" -H "Authorization: Bearer $BRIDGE_TOKEN" "$ours_url" >/dev/null
wrk -t1 -c4 -d1s -H "Connection: close" "$anchor_url" >/dev/null
failed=0
for connections in 1 32 256; do
  load "$ours_url" "$connections" "$BRIDGE_PID"
  ours_rps=$RPS ours_errors=$ERRORS ours_p50=$P50 ours_cpu=$(per_request "$TICKS" "$REQUESTS")
  # shellcheck disable=SC2046
  load "$anchor_url" "$connections" $(nginx_pids)
  anchor_rps=$RPS anchor_errors=$ERRORS anchor_p50=$P50 anchor_cpu=$(per_request "$TICKS" "$REQUESTS")
  label="$connections connection$([ "$connections" = 1 ] || echo s)"
  echo "bridge requests/s, GET /api/state with Connection: close, $label (wrk ${SECONDS_EACH}s): $ours_rps vs nginx, one worker, the same JSON as a file $anchor_rps = $(ratio "$ours_rps" "$anchor_rps")x (goal >= 0.8x); p50 $ours_p50 vs $anchor_p50; errors $ours_errors vs $anchor_errors (goal 0)"
  echo "bridge CPU per request, $label: $ours_cpu us vs nginx $anchor_cpu us = $(ratio "$ours_cpu" "$anchor_cpu")x (goal <= 1.5x)"
  [ "$ours_errors" = 0 ] && [ "$anchor_errors" = 0 ] || failed=1
done

set -- $("$BUILD/bridge_subscribers" "$BRIDGE_PORT" "$BRIDGE_KEY" "$BRIDGE_PID" "$SUBSCRIBERS")
echo "event-stream subscribers with their snapshot, $2 connecting at once: $1 vs $2 = $(ratio "$1" "$2")x (goal: all)"
echo "threads in the instance while $1 event streams are open: $3 vs 64 allowed = $(ratio "$3" 64)x (goal <= 1x)"
[ "$1" = "$2" ] && [ "$3" -le 64 ] || failed=1
if [ $failed = 1 ]; then
  echo "the bridge missed a goal above that it must meet: every request answered, every subscriber served, at most 64 threads" >&2
  exit 1
fi
