# Sourced by the bridge benchmarks: the program in desktop mode with an empty home and a bridge
# port of its own, so an instance already running does not get in the way. Needs DISPLAY and
# WORK (a temporary folder the caller removes).
#   start_bridge_instance BIN  sets BRIDGE_PID, BRIDGE_PORT, BRIDGE_TOKEN and BRIDGE_KEY once the
#                              endpoint files exist
#   stop_bridge_instance       ends it and waits for it and its web processes
SUPPORT_MJS=$(dirname "$(realpath "$0")")/../tests/e2e/support.mjs

free_port() {
  node --input-type=module -e "import { freePort } from '$SUPPORT_MJS'; console.log(await freePort());"
}

start_bridge_instance() {
  home=$(mktemp -d "$WORK/home.XXXXXX")
  mkdir -m 700 "$home/.run"
  BRIDGE_PORT=$(free_port)
  # A thousand subscribers need a thousand descriptors.
  ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.run" MIZZLET_PORT="$BRIDGE_PORT" \
    "$1" >/dev/null 2>"$home/stderr" &
  BRIDGE_PID=$!
  endpoint="$home/.config/mizzlet/bridge/mcp.json"
  i=0
  while [ ! -s "$endpoint" ]; do
    i=$((i + 1))
    if [ $i -gt 300 ] || ! kill -0 $BRIDGE_PID 2>/dev/null; then
      echo "no bridge within 30 s"; cat "$home/stderr"; kill $BRIDGE_PID 2>/dev/null; exit 1
    fi
    sleep 0.1
  done
  BRIDGE_TOKEN=$(sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p' "$endpoint")
  BRIDGE_KEY=$(cat "$home/.config/mizzlet/bridge/obs.key")
}

descendants() {
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# Ends the instance, then waits (bounded) for the web processes it started, which write into
# its home until they go.
stop_bridge_instance() {
  [ -n "${BRIDGE_PID:-}" ] || return 0
  pids=$(descendants $BRIDGE_PID | tr '\n' ',')
  kill $BRIDGE_PID 2>/dev/null || true
  wait $BRIDGE_PID 2>/dev/null || true
  i=0
  while [ -n "$pids" ] && [ $i -lt 50 ] && ps -p "${pids%,}" >/dev/null 2>&1; do i=$((i + 1)); sleep 0.1; done
  BRIDGE_PID=
}
