# The shell as the rest of the program sees it, without GTK: the application handle, commands
# and their arguments, the command table, the page interface script, the task runtime.
add_library(mizzlet_shell STATIC
  src/shell/card_window.cpp
  src/shell/command.cpp
  src/shell/command_args.cpp
  src/shell/command_table.cpp
  src/shell/page_interface_script.cpp
  src/shell/page_message.cpp
  src/shell/runtime.cpp)
# The handle carries the application context's records (config).
target_link_libraries(mizzlet_shell PUBLIC mizzlet_headers
  PRIVATE mizzlet_config mizzlet_common)

# gtk/: its GTK 3 + WebKitGTK backend: the display, the app (gtk_app), its windows with web views
# (gtk_window), the app scheme serving the page set (gtk_scheme), page calls routed to commands
# (gtk_page_calls) and the shell's own operations (gtk_builtins), the tray indicator and global
# shortcuts. Only the desktop side links it.
add_library(mizzlet_shell_gtk STATIC
  src/shell/gtk/display.cpp
  src/shell/gtk/global_shortcuts.cpp
  src/shell/gtk/gtk_app.cpp
  src/shell/gtk/gtk_builtins.cpp
  src/shell/gtk/gtk_page_calls.cpp
  src/shell/gtk/gtk_scheme.cpp
  src/shell/gtk/gtk_window.cpp
  src/shell/gtk/program_icon.cpp
  src/shell/gtk/tray_indicator.cpp
  src/shell/gtk/web_processes.cpp)
# Xlib's headers define macros (None, Window, Bool, ...) that would reach the files after it in
# a batch: the key grabs are compiled on their own.
set_source_files_properties(src/shell/gtk/global_shortcuts.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(mizzlet_shell_gtk PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_config mizzlet_platform mizzlet_common PkgConfig::DESKTOP)

# web_process/: what WebKit loads into each web process of ours from the web context's
# extensions folder: the memory trim. A folder of its own in the build and under the private
# library folder, since WebKit loads every module it finds there.
pkg_check_modules(WEB_PROCESS_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(mizzlet_web_process MODULE src/shell/web_process/memory_trim.cpp)
set_target_properties(mizzlet_web_process PROPERTIES OUTPUT_NAME mizzlet-web-process PREFIX lib
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${MIZZLET_WEB_PROCESS_DIR_NAME})
# WebKit's header for the entry point's type only: the code calls nothing but GLib.
target_include_directories(mizzlet_web_process PRIVATE ${WEB_PROCESS_EXTENSION_INCLUDE_DIRS})
target_link_libraries(mizzlet_web_process PRIVATE PkgConfig::GLIB)
