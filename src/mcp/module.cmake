# The MCP server mode: it reaches the desktop instance over loopback HTTP only, never by linking
# the bridge, and uses nothing of GTK, so "--mcp" starts at once.
add_library(mizzlet_mcp STATIC
  src/mcp/bridge_client.cpp
  src/mcp/jsonrpc.cpp
  src/mcp/peer_owner.cpp
  src/mcp/server.cpp
  src/mcp/stdio_loop.cpp
  src/mcp/tool_catalogue.cpp)
target_link_libraries(mizzlet_mcp PUBLIC mizzlet_headers PRIVATE mizzlet_common)
