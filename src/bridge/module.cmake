# The loopback bridge: HTTP server, routes, state mirror, event stream, agent tools, input relay.
add_library(mizzlet_bridge STATIC
  src/bridge/bridge_state.cpp
  src/bridge/commands.cpp
  src/bridge/connection.cpp
  src/bridge/events.cpp
  src/bridge/http.cpp
  src/bridge/input_relay.cpp
  src/bridge/server.cpp
  src/bridge/tools.cpp)
target_link_libraries(mizzlet_bridge PUBLIC mizzlet_core)
list(APPEND MIZZLET_MODULES mizzlet_bridge)
