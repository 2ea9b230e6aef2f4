mizzlet_gtest(mcp_tests
  tests/native/mcp/bridge_client_test.cpp
  tests/native/mcp/peer_owner_test.cpp
  tests/native/mcp/server_test.cpp
  tests/native/mcp/stdio_loop_test.cpp)
target_link_libraries(mcp_tests PRIVATE mizzlet_mcp)
add_dependencies(mcp_tests mizzlet)

# A real MCP client (the official TypeScript SDK) against "mizzlet --mcp".
add_test(NAME e2e_mcp_sdk
  COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/e2e/mcp_sdk.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_mcp_sdk PROPERTIES ENVIRONMENT "MIZZLET_BIN=$<TARGET_FILE:mizzlet>" TIMEOUT 120 LABELS desktop)

# The README's MCP set-up for agents, run as it is written there.
add_test(NAME e2e_readme_mcp
  COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/e2e/readme_mcp.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_readme_mcp PROPERTIES ENVIRONMENT "MIZZLET_BIN=$<TARGET_FILE:mizzlet>" TIMEOUT 120 LABELS desktop)
