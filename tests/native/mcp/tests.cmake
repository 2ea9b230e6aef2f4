mizzlet_gtest(mcp_tests
  tests/native/mcp/jsonrpc_test.cpp
  tests/native/mcp/stdio_loop_test.cpp)
target_link_libraries(mcp_tests PRIVATE mizzlet_mcp)
add_dependencies(mcp_tests mizzlet)
