# Every suite is a CTest test, so `ctest` is the one runner.
find_package(GTest REQUIRED)

# The shared test helpers (tests/native/support): the fake application handle builds its
# context from the embedded page set, so a test that uses it links config too.
add_library(mizzlet_test_support INTERFACE)
target_link_libraries(mizzlet_test_support INTERFACE mizzlet_shell mizzlet_config)

# Instrumented code runs several times slower; the same tests get more time there.
if(MIZZLET_SANITIZE)
  set(MIZZLET_TEST_TIMEOUT 900)
else()
  set(MIZZLET_TEST_TIMEOUT 300)
endif()

# The tests' own files are compiled without optimisation (their line tables kept, as everywhere
# in this build type): they are most of the build's time, gtest's and the JSON library's
# templates again in every file. (A header precompiled once for them all was slower: each file
# then loads its 150 MB.) The program's libraries they test are built as the program is.
# (The option is the targets' own, as a file's own options would take it out of its batch; the
# folder's options go back as they were at the end of this file, for the benchmarks after it.)
get_directory_property(MIZZLET_OPTIONS_BEFORE_TESTS COMPILE_OPTIONS)
add_compile_options(-O0)

# The programs the entries labelled native run, and the program some of them start: what
# `make check-asan` builds.
add_custom_target(native_tests)
add_dependencies(native_tests mizzlet)

# Left out of the sanitizer build's run: the bound on the MCP loop's peak memory, which the
# sanitizer's shadow and quarantine raise by design.
if(MIZZLET_SANITIZE)
  set(MIZZLET_GTEST_ARGS --gtest_filter=-McpLoop.AHugeLineDoesNotFillMemory)
else()
  set(MIZZLET_GTEST_ARGS)
endif()

# A GoogleTest executable; the caller links the library of the folder under test, which
# brings the folders below it and nothing above, and the support where it uses it.
# One CTest entry runs all its cases in one process: a failing case is named in the output, and
# `<program> --gtest_filter=<Suite.Case>` runs it alone. (An entry per case started a process per
# case: five times the cases' own time, and several times that again under the sanitizers.)
function(mizzlet_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
  target_compile_definitions(${name} PRIVATE
    MIZZLET_BIN="$<TARGET_FILE:mizzlet>"
    MIZZLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name} ${MIZZLET_GTEST_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${MIZZLET_TEST_TIMEOUT} LABELS native)
  add_dependencies(native_tests ${name})
endfunction()

# A test of the real program in desktop mode: node --test on `script` under tests/e2e, which finds
# the program in MIZZLET_BIN and keeps its screenshots in the build folder (MIZZLET_SHOT_DIR).
# ENV adds variables, TIMEOUT replaces the 300 s; the test's waits may take all of it
# (MIZZLET_TEST_TIME_LIMIT). Labelled desktop: `ctest -L desktop`.
function(mizzlet_desktop_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "ENV")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(env "MIZZLET_BIN=$<TARGET_FILE:mizzlet>" "MIZZLET_SHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}"
    "MIZZLET_TEST_TIME_LIMIT=${arg_TIMEOUT}" ${arg_ENV})
  add_test(NAME ${name}
    COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/e2e/${script}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${arg_TIMEOUT} LABELS desktop)
endfunction()

# A second page set from a small fixture tree, to test the set on a file list of our choosing.
set(TEST_PAGES_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures/pages)
file(GLOB_RECURSE TEST_PAGE_FILES CONFIGURE_DEPENDS ${TEST_PAGES_DIR}/*)
set(TEST_PAGES_CPP ${CMAKE_BINARY_DIR}/generated/test_pages.cpp)
set_source_files_properties(${TEST_PAGES_CPP} PROPERTIES GENERATED TRUE)
add_custom_command(OUTPUT ${TEST_PAGES_CPP}
  COMMAND embed_pages ${TEST_PAGES_DIR} ${TEST_PAGES_CPP} test_pages
  DEPENDS embed_pages ${TEST_PAGE_FILES})

mizzlet_gtest(common_tests
  tests/native/common/base64_test.cpp
  tests/native/common/deadline_call_test.cpp
  tests/native/common/files_test.cpp
  tests/native/common/json_test.cpp
  tests/native/common/numbers_test.cpp
  tests/native/common/paths_test.cpp
  tests/native/common/program_files_test.cpp
  tests/native/common/semver_test.cpp
  tests/native/common/single_instance_test.cpp
  tests/native/common/sqlite_readonly_test.cpp
  tests/native/common/text_test.cpp
  tests/native/common/tree_walk_test.cpp
  tests/native/support/refused_threads.cpp)
target_link_libraries(common_tests PRIVATE mizzlet_common)

mizzlet_gtest(platform_tests
  tests/native/platform/cursor_desktop_test.cpp
  tests/native/platform/cursor_settings_store_test.cpp
  tests/native/platform/known_folders_test.cpp)
target_link_libraries(platform_tests PRIVATE mizzlet_platform mizzlet_platform_cursor)

# The X11 window activator against a real X server.
add_executable(platform_x11_tests tests/native/platform/x11_activation_test.cpp)
target_link_libraries(platform_x11_tests PRIVATE mizzlet_platform_x11 PkgConfig::XCB GTest::gtest_main)
target_include_directories(platform_x11_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
add_test(NAME platform_x11
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 640x480x24" $<TARGET_FILE:platform_x11_tests>)
set_tests_properties(platform_x11 PROPERTIES TIMEOUT 120 LABELS desktop)

mizzlet_gtest(shell_tests
  tests/native/shell/shell_core_test.cpp
  tests/native/support/refused_threads.cpp)
target_link_libraries(shell_tests PRIVATE mizzlet_shell mizzlet_test_support)

mizzlet_gtest(config_tests
  tests/native/config/app_context_test.cpp
  tests/native/config/page_set_test.cpp
  tests/native/config/permissions_test.cpp
  tools/embed_pages/page_index_builder.cpp
  ${TEST_PAGES_CPP})
target_link_libraries(config_tests PRIVATE mizzlet_config)
target_include_directories(config_tests PRIVATE tools/embed_pages)
target_compile_definitions(config_tests PRIVATE
  WEB_DIR="${WEB_DIR}" TEST_PAGES_DIR="${TEST_PAGES_DIR}")


mizzlet_gtest(app_tests
  tests/native/app/card_windows_test.cpp
  tests/native/app/dispatcher_test.cpp
  tests/native/app/kelo_card_test.cpp
  tests/native/app/menu_windows_test.cpp
  tests/native/app/setup_test.cpp
  tests/native/app/single_instance_test.cpp
  tests/native/app/tray_test.cpp)
target_link_libraries(app_tests PRIVATE mizzlet_app mizzlet_test_support)
add_dependencies(app_tests mizzlet)

# The tray menu as a panel reads it over D-Bus: a session bus of its own, a virtual display.
add_executable(tray_indicator_tests tests/native/app/tray_indicator_test.cpp)
target_include_directories(tray_indicator_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(tray_indicator_tests PRIVATE mizzlet_app mizzlet_shell_gtk PkgConfig::DESKTOP GTest::gtest_main)
add_test(NAME tray_indicator
  COMMAND dbus-run-session -- ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 640x480x24" $<TARGET_FILE:tray_indicator_tests>)
set_tests_properties(tray_indicator PROPERTIES TIMEOUT 120 ENVIRONMENT NO_AT_BRIDGE=1 LABELS desktop)

# The GTK shell with real web views, under a virtual display.
add_executable(shell_e2e_tests tests/native/shell/gtk_shell_test.cpp ${TEST_PAGES_CPP})
target_include_directories(shell_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(shell_e2e_tests PRIVATE mizzlet_app mizzlet_bridge PkgConfig::DESKTOP GTest::gtest GTest::gmock)
add_test(NAME shell_e2e
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 1920x1080x24" $<TARGET_FILE:shell_e2e_tests>)
# Fourteen applications, each starting a network and a web process of its own: a quarter of a
# minute each while the desktop tests share the cores with other work. Each run may wait for
# what is left of the limit (MIZZLET_TEST_TIME_LIMIT).
set_tests_properties(shell_e2e PROPERTIES TIMEOUT 600 ENVIRONMENT MIZZLET_TEST_TIME_LIMIT=600 LABELS desktop)

# The global shortcuts against an X server of their own: they switch its layout.
add_executable(global_shortcuts_tests tests/native/shell/global_shortcuts_test.cpp
  tests/native/support/gtk_test_main.cpp)
target_include_directories(global_shortcuts_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(global_shortcuts_tests PRIVATE mizzlet_shell_gtk PkgConfig::DESKTOP PkgConfig::X11_TEST
  GTest::gtest GTest::gmock)
add_test(NAME global_shortcuts
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 640x480x24" $<TARGET_FILE:global_shortcuts_tests>)
set_tests_properties(global_shortcuts PROPERTIES TIMEOUT 120 LABELS desktop)

# An agent's speech through "mizzlet --mcp" and the real bridge reaches a page of the GTK shell.
add_executable(bridge_page_test tests/native/shell/bridge_page_test.cpp tests/native/support/gtk_test_main.cpp
  ${TEST_PAGES_CPP})
target_include_directories(bridge_page_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(bridge_page_test PRIVATE mizzlet_app mizzlet_bridge PkgConfig::DESKTOP GTest::gtest)
target_compile_definitions(bridge_page_test PRIVATE
  MIZZLET_BIN="$<TARGET_FILE:mizzlet>"
  MIZZLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(bridge_page_test mizzlet)
add_test(NAME bridge_page
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 1920x1080x24" $<TARGET_FILE:bridge_page_test>
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(bridge_page PROPERTIES TIMEOUT 300 ENVIRONMENT MIZZLET_TEST_TIME_LIMIT=300 LABELS desktop)

# The real program under a virtual display, reached by curl, a raw socket, Chromium and the
# MCP SDK client.
mizzlet_desktop_test(e2e_bridge_desktop bridge_desktop.test.mjs)

# The real program over a home where Claude Code and Codex were used: the bridge's quota view
# shows both accounts, masked, with the daily totals' tokens.
mizzlet_desktop_test(e2e_quota_discovery quota_discovery_desktop.test.mjs)

# The desktop module exports its entry point and nothing else.
add_test(NAME desktop_module_exports COMMAND nm -D --defined-only $<TARGET_FILE:mizzlet_desktop_module>)
set_tests_properties(desktop_module_exports PROPERTIES
  PASS_REGULAR_EXPRESSION "^[0-9a-f]+ T mizzlet_run_desktop\n$" LABELS native)

# The real binary on a virtual display.
add_test(NAME e2e_desktop_window
  COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/desktop_window.sh $<TARGET_FILE:mizzlet>)
set_tests_properties(e2e_desktop_window PROPERTIES TIMEOUT 300 ENVIRONMENT MIZZLET_TEST_TIME_LIMIT=300 LABELS desktop)
# Once more in a Wayland session with XWayland: the X11 side is taken, and placed as before.
add_test(NAME e2e_desktop_window_xwayland
  COMMAND ${CMAKE_SOURCE_DIR}/tests/native/input/silent_wayland.sh
    ${CMAKE_SOURCE_DIR}/tests/e2e/desktop_window.sh $<TARGET_FILE:mizzlet>)
set_tests_properties(e2e_desktop_window_xwayland PROPERTIES TIMEOUT 300 ENVIRONMENT MIZZLET_TEST_TIME_LIMIT=300
  LABELS desktop)

# The pet page in the real pet window: start-up without a console error, a screenshot kept.
mizzlet_desktop_test(e2e_pet_page pet_page_desktop.test.mjs)

# The doll, stored as the chosen skin, drawn in the real pet window; its screenshot is kept too.
mizzlet_desktop_test(e2e_doll_window stored_skin_window_desktop.test.mjs ENV "MIZZLET_TEST_SKIN=doll")

# The three figure skins chosen one after another in the control centre, each drawn in the real
# pet window inside its own hit region; their screenshots are kept.
mizzlet_desktop_test(e2e_figure_skins figure_skins_desktop.test.mjs)

# The didi, stored as the chosen skin, drawn in the real pet window; its screenshot is kept too.
mizzlet_desktop_test(e2e_didi_window stored_skin_window_desktop.test.mjs ENV "MIZZLET_TEST_SKIN=didi")

# Every pet engine (built-in skins switched over the bridge, two saved workshop pets) drawn in
# the real pet window, and twenty switches without WebKit dropping a context; screenshots kept.
mizzlet_desktop_test(e2e_engine_conformance engine_conformance_desktop.test.mjs)

# The control centre of the real program: opened from the tray over D-Bus, a skin chosen in it,
# closed by a click elsewhere; screenshots before and after are kept.
mizzlet_desktop_test(e2e_menu_window menu_window_desktop.test.mjs)

# The wheel over the control centre scrolls its content; the screen follows.
mizzlet_desktop_test(e2e_menu_wheel menu_wheel_desktop.test.mjs)

# The quota card in the real program: opened at start, an account added through its editor.
mizzlet_desktop_test(e2e_quota_widget quota_widget_desktop.test.mjs)

# The kelo widget in the real program: opened at start on the desktop layer with today's tokens.
mizzlet_desktop_test(e2e_kelo_widget kelo_widget_desktop.test.mjs)

# The daily card in the real program: opened and refreshed from the tray, its image copied to the
# clipboard and read back by a small GTK probe.
add_executable(clipboard_probe tests/e2e/clipboard_probe.cpp)
target_link_libraries(clipboard_probe PRIVATE PkgConfig::DESKTOP)
mizzlet_desktop_test(e2e_kelo_card kelo_card_desktop.test.mjs ENV "CLIPBOARD_PROBE=$<TARGET_FILE:clipboard_probe>")

# The command line, answered without a display.
add_test(NAME e2e_command_line
  COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/e2e/command_line.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
# Twelve starts of the program; on busy cores the whole took up to 45 s.
set_tests_properties(e2e_command_line PROPERTIES
  ENVIRONMENT "MIZZLET_BIN=$<TARGET_FILE:mizzlet>;MIZZLET_TEST_TIME_LIMIT=120" TIMEOUT 120 LABELS desktop)

# The cursor studio opened from the tray, a pack applied and restored with its buttons; its
# screenshot is kept.
# A fresh X client's view of the cursors (libXcursor's own search, the server's cursor by XFixes).
pkg_check_modules(XCURSOR_PROBE REQUIRED IMPORTED_TARGET x11 xcursor xfixes)
add_executable(xcursor_probe tests/e2e/xcursor_probe.cpp)
target_link_libraries(xcursor_probe PRIVATE mizzlet_platform_cursor PkgConfig::XCURSOR_PROBE)
mizzlet_desktop_test(e2e_cursor_studio cursor_studio_desktop.test.mjs ENV "XCURSOR_PROBE=$<TARGET_FILE:xcursor_probe>" TIMEOUT 400)

# The pet's reactions in the real program: keys typed with xdotool counted by the pet page, an
# agent's pet_say shown in the pet window (screenshot kept), the OBS page showing the same pet.
mizzlet_desktop_test(e2e_pet_reactions pet_reactions_desktop.test.mjs)

# The peek shortcut pressed as the pet window shows, before its page listens: docked flush at the
# right edge once the page has placed and sized the window.
mizzlet_desktop_test(e2e_early_peek early_peek_desktop.test.mjs)

# One program per session with the real executable: starts at the same moment, a start while the
# first is stopped, a later start bringing the control centre forward, a SIGTERM during start-up.
mizzlet_desktop_test(e2e_single_instance single_instance_desktop.test.mjs)

# Each way out of the real program (a signal, the quit shortcut, the watchdog past a main loop
# that never ends) ends its web processes with it, even ones too busy to hear it close; a preload
# tells which way it took (its main loop's end and exit(), or the watchdog's _exit).
add_library(quit_witness MODULE tests/e2e/quit_witness.cpp)
mizzlet_desktop_test(e2e_quit quit_desktop.test.mjs ENV "MIZZLET_QUIT_WITNESS=$<TARGET_FILE:quit_witness>")

# The installed layout from this build, staged in a temporary DESTDIR and removed again: its
# files and their validators, then the installed program running under a display of its own.
# Both install the same component and share its manifest, so they never run side by side.
set(MIZZLET_INSTALLED_ENV
  "CMAKE=${CMAKE_COMMAND}" "BUILD_DIR=${CMAKE_BINARY_DIR}" "SOURCE_DIR=${CMAKE_SOURCE_DIR}" "VERSION=${PROJECT_VERSION}"
  "INSTALL_BIN=${MIZZLET_INSTALLED_EXECUTABLE}"
  "INSTALL_MODULE=${CMAKE_INSTALL_PREFIX}/${MIZZLET_MODULE_INSTALL_DIR}/libmizzlet-desktop.so"
  "INSTALL_WEB_PROCESS_MODULE=${CMAKE_INSTALL_PREFIX}/${MIZZLET_MODULE_INSTALL_DIR}/${MIZZLET_WEB_PROCESS_DIR_NAME}/libmizzlet-web-process.so"
  "INSTALL_DATA=${CMAKE_INSTALL_FULL_DATADIR}" "INSTALL_DOC=${CMAKE_INSTALL_FULL_DOCDIR}"
  "INSTALL_MAN=${CMAKE_INSTALL_FULL_MANDIR}")
# What it installs beside the program: the icons, drawn at build time, the changelog and the
# manual page.
add_dependencies(native_tests program_icons program_changelog program_manual)
add_test(NAME installed_files COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/installed_program.sh files)
set_tests_properties(installed_files PROPERTIES ENVIRONMENT "${MIZZLET_INSTALLED_ENV}" TIMEOUT 120
  RESOURCE_LOCK install_manifest LABELS native)
add_test(NAME e2e_installed_program
  COMMAND ${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh "-screen 0 1920x1080x24"
    ${CMAKE_SOURCE_DIR}/tests/e2e/installed_program.sh program)
set_tests_properties(e2e_installed_program PROPERTIES ENVIRONMENT "${MIZZLET_INSTALLED_ENV}" TIMEOUT 300
  RESOURCE_LOCK install_manifest LABELS desktop)

# The Debian package of the same files (cpack into a temporary folder; lintian).
add_test(NAME debian_package COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/debian_package.sh)
set_tests_properties(debian_package PROPERTIES ENVIRONMENT "${MIZZLET_INSTALLED_ENV}" TIMEOUT 300
  RESOURCE_LOCK install_manifest LABELS native)

# Start at login and the updater window from the tray of the real program.
mizzlet_desktop_test(e2e_login_updater login_updater_desktop.test.mjs)

# The card and tool windows' own pixels, read by a small X probe, equal a fresh paint after a
# change and after being hidden and shown.
add_executable(window_pixels_probe tests/e2e/window_pixels_probe.cpp)
target_link_libraries(window_pixels_probe PRIVATE PkgConfig::XCURSOR_PROBE)
# Five windows, each read some twenty times by the probe, a process of its own: up to a second
# a read while the desktop tests share the cores with other work.
mizzlet_desktop_test(e2e_card_paint card_paint_desktop.test.mjs ENV "WINDOW_PIXELS_PROBE=$<TARGET_FILE:window_pixels_probe>" TIMEOUT 600)

# Each subsystem's own tests.
foreach(module app bridge ai_monitor ai_quota cursor input mcp update autostart)
  include(${CMAKE_SOURCE_DIR}/tests/native/${module}/tests.cmake OPTIONAL)
endforeach()

# Pure page modules under node --test.
add_test(NAME web_unit
  COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/web/unit/
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})

set_tests_properties(web_unit PROPERTIES TIMEOUT 300 LABELS unit)

# The pages' import graph: every import names the module that defines it and resolves to a file,
# nothing re-exports, nothing imports its way back to itself. (`--sizes` adds each entry page's
# module bytes.) It parses every page module with the TypeScript compiler: a few seconds of one
# core, many times that beside the whole suite on a loaded machine, hence the unit suites' limit.
add_test(NAME web_import_graph
  COMMAND node ${CMAKE_SOURCE_DIR}/tests/web/import_graph.mjs --sizes
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(web_import_graph PROPERTIES TIMEOUT 300 LABELS unit)

# The libraries of src/: each links exactly what its files include, and HACKING.md's map of
# arrows reaches every link.
add_test(NAME module_links COMMAND node ${CMAKE_SOURCE_DIR}/tests/module_links.mjs ${CMAKE_SOURCE_DIR})
set_tests_properties(module_links PROPERTIES TIMEOUT 60 LABELS unit)

# Real pages in headless Chromium, driven by playwright-core: one CTest entry per page test file,
# so they run side by side and a slow one does not hold the rest to one timeout. Screenshots the
# tests keep for a person to look at go to the build folder.
# One entry of a page test file; ARGS go to node's test runner, ENV adds variables.
function(mizzlet_page_test name file)
  cmake_parse_arguments(PAGE "" "" "ARGS;ENV" ${ARGN})
  add_test(NAME web_pages_${name}
    COMMAND node --test ${PAGE_ARGS} ${file}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set(env "MIZZLET_SHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/page-shots" ${PAGE_ENV})
  set_tests_properties(web_pages_${name} PROPERTIES TIMEOUT 300 LABELS pages ENVIRONMENT "${env}")
endfunction()
file(GLOB MIZZLET_PAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/web/pages/*.test.mjs)
foreach(page_test ${MIZZLET_PAGE_TESTS})
  get_filename_component(page_name ${page_test} NAME_WE)
  if(page_name STREQUAL "engine-conformance")
    # The longest file by far, in five entries so the parallel run is not bound by it: the
    # per-engine checks in four shards of the engine list, and the twenty switches (one heap
    # measurement over every engine, so not divisible).
    # Each shard takes some 40 s alone but several minutes beside the rest of the suite, all of
    # it drawing with SwiftShader on the same cores: they start early and have room.
    foreach(shard RANGE 1 4)
      mizzlet_page_test(${page_name}-${shard} ${page_test}
        ARGS --test-name-pattern "^(the engines under test|each engine)" ENV MIZZLET_ENGINE_SHARD=${shard}/4)
      set_tests_properties(web_pages_${page_name}-${shard} PROPERTIES TIMEOUT 600 COST 5000)
    endforeach()
    mizzlet_page_test(${page_name}-switches ${page_test} ARGS --test-name-pattern "^20 switches")
    # Mounting every engine some fifty times in SwiftShader takes minutes on a busy machine: the
    # longest entry of all, started first even where no earlier run left its times (a clean CI
    # checkout), so the rest fills the other slots around it.
    set_tests_properties(web_pages_${page_name}-switches PROPERTIES TIMEOUT 900 COST 10000)
  else()
    mizzlet_page_test(${page_name} ${page_test})
  endif()
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/page-shots)

# ESLint over the pages, the tests and the benchmarks' scripts (eslint.config.mjs): an error
# fails, a warning (a long function) is shown.
add_test(NAME web_lint
  COMMAND node ${CMAKE_SOURCE_DIR}/node_modules/eslint/bin/eslint.js .
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(web_lint PROPERTIES TIMEOUT 120 LABELS unit)

# The C++ sources as .clang-format says (scripts/format; `make format` applies it).
add_test(NAME cpp_format COMMAND ${CMAKE_SOURCE_DIR}/scripts/format --check WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(cpp_format PROPERTIES TIMEOUT 300 LABELS unit)

# The pages ship as written; their JSDoc types are checked here. three.js resolves to its pinned
# type package through the pages' import map name "three".
add_test(NAME web_types
  COMMAND node ${CMAKE_SOURCE_DIR}/node_modules/typescript/bin/tsc -p ${CMAKE_SOURCE_DIR}/tests/web/tsconfig.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(web_types PROPERTIES LABELS unit)

set_directory_properties(PROPERTIES COMPILE_OPTIONS "${MIZZLET_OPTIONS_BEFORE_TESTS}")
