mizzlet_gtest(bridge_tests
  tests/native/bridge/commands_test.cpp
  tests/native/bridge/input_relay_test.cpp
  tests/native/bridge/routes_test.cpp
  tests/native/bridge/server_test.cpp
  tests/native/bridge/state_test.cpp
  tests/native/bridge/tools_test.cpp)
target_link_libraries(bridge_tests PRIVATE mizzlet_bridge mizzlet_config mizzlet_test_support)
