#!/bin/sh
# Requests per second of the bridge, one request per connection ("Connection: close"), measured
# with wrk on GET /api/state of a running instance under its own virtual display. The anchor is
# nginx with one worker serving the same JSON bytes as a file, with the same wrk settings, in the
# same run; the two take turns.
# Usage: bridge_rps.sh [BUILD_DIR] [SECONDS]
set -eu
BUILD=$(realpath "${1:-build}")
SECONDS_EACH=${2:-${BRIDGE_BENCH_SECONDS:-10}}
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$BUILD" "$SECONDS_EACH"; fi
for tool in wrk nginx; do
  command -v $tool >/dev/null || [ -x /usr/sbin/$tool ] || { echo "$tool is missing (scripts/setup wrk nginx-light)"; exit 1; }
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

THREADS=2
CONNECTIONS=32  # below the bridge's limit of requests in flight
SETTINGS="-t$THREADS -c$CONNECTIONS -d${SECONDS_EACH}s"
# Requests per second of one wrk run; a run with errors or other replies than 200 is refused.
rps() {
  out=$(wrk $SETTINGS -H "Connection: close" -H "Authorization: Bearer $BRIDGE_TOKEN" "$1")
  if echo "$out" | grep -q -e "Non-2xx" -e "Socket errors"; then
    echo "$out" >&2
    echo "wrk saw errors against $1" >&2
    exit 1
  fi
  echo "$out" | awk '/^Requests\/sec:/ { print $2 }'
}
ours_url="http://127.0.0.1:$BRIDGE_PORT/api/state"
anchor_url="http://127.0.0.1:$NGINX_PORT/state.json"
wrk -t1 -c4 -d1s -H "Connection: close" -H "Authorization: Bearer $BRIDGE_TOKEN" "$ours_url" >/dev/null
wrk -t1 -c4 -d1s -H "Connection: close" "$anchor_url" >/dev/null
ours=$(rps "$ours_url")
anchor=$(rps "$anchor_url")
echo "bridge requests/s, GET /api/state with Connection: close (wrk $SETTINGS): $ours vs nginx, one worker, the same JSON as a file $anchor = $(awk -v a="$ours" -v b="$anchor" 'BEGIN { printf "%.2f", a / b }')x"
