# The MCP server mode: it reaches the desktop instance over loopback HTTP only, never by linking
# the bridge, and uses nothing of GTK.
add_library(mizzlet_mcp STATIC
  src/mcp/jsonrpc.cpp
  src/mcp/stdio_loop.cpp)
target_link_libraries(mizzlet_mcp PUBLIC mizzlet_core)
list(APPEND MIZZLET_MODULES mizzlet_mcp)
