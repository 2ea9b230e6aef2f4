# The loopback bridge: HTTP server, routes, state mirror, event stream, agent tools, input relay.
add_library(mizzlet_bridge STATIC
  src/bridge/bridge_state.cpp
  src/bridge/commands.cpp
  src/bridge/connection.cpp
  src/bridge/connection_loop.cpp
  src/bridge/connection_pool.cpp
  src/bridge/events.cpp
  src/bridge/http.cpp
  src/bridge/input_relay.cpp
  src/bridge/pet_commands.cpp
  src/bridge/server.cpp
  src/bridge/stream_hub.cpp
  src/bridge/tools.cpp)
# The page set is handed over at start-up (BridgeState::set_page_lookup), so no config here.
target_link_libraries(mizzlet_bridge PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_common)
