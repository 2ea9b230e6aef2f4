# Every suite is a CTest test, so `ctest` is the one runner.
find_package(GTest REQUIRED)
include(GoogleTest)

function(mizzlet_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE mizzlet_core GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
  target_compile_definitions(${name} PRIVATE
    MIZZLET_BIN="$<TARGET_FILE:mizzlet>"
    MIZZLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# A second page set from a small fixture tree, to test the set on a file list of our choosing.
set(TEST_PAGES_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures/pages)
file(GLOB_RECURSE TEST_PAGE_FILES CONFIGURE_DEPENDS ${TEST_PAGES_DIR}/*)
set(TEST_PAGES_CPP ${CMAKE_BINARY_DIR}/generated/test_pages.cpp)
add_custom_command(OUTPUT ${TEST_PAGES_CPP}
  COMMAND embed_pages ${TEST_PAGES_DIR} ${TEST_PAGES_CPP} test_pages
  DEPENDS embed_pages ${TEST_PAGE_FILES})

mizzlet_gtest(common_tests
  tests/native/common/base64_test.cpp
  tests/native/common/files_test.cpp
  tests/native/common/json_test.cpp
  tests/native/common/semver_test.cpp
  tests/native/common/text_test.cpp
  tests/native/platform/known_folders_test.cpp)

mizzlet_gtest(config_tests
  tests/native/config/app_context_test.cpp
  tests/native/config/page_set_test.cpp
  tests/native/config/permissions_test.cpp
  tools/embed_pages/page_index_builder.cpp
  ${TEST_PAGES_CPP})
target_include_directories(config_tests PRIVATE tools/embed_pages)
target_compile_definitions(config_tests PRIVATE
  WEB_DIR="${WEB_DIR}" TEST_PAGES_DIR="${TEST_PAGES_DIR}")

mizzlet_gtest(mcp_tests
  tests/native/mcp/jsonrpc_test.cpp
  tests/native/mcp/stdio_loop_test.cpp)
add_dependencies(mcp_tests mizzlet)

# Pure page modules under node --test.
add_test(NAME web_unit
  COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/web/unit/
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})

# Real pages in headless Chromium, driven by playwright-core.
add_test(NAME web_pages
  COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/web/pages/
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(web_unit web_pages PROPERTIES TIMEOUT 300)
