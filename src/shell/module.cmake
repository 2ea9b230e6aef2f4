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
# The handle carries the application context's records, but nothing here calls into config: not
# linking it keeps the folders beside this one (the bridge) from reaching config through it.
target_link_libraries(mizzlet_shell PUBLIC mizzlet_headers
  PRIVATE mizzlet_platform mizzlet_common)

# Its GTK 3 + WebKitGTK backend: the display, windows with web views, the app scheme, the tray
# indicator and global shortcuts. Only the desktop side links it.
add_library(mizzlet_shell_gtk STATIC
  src/shell/display.cpp
  src/shell/global_shortcuts.cpp
  src/shell/gtk_app.cpp
  src/shell/program_icon.cpp
  src/shell/tray_indicator.cpp)
target_link_libraries(mizzlet_shell_gtk PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_config mizzlet_common PkgConfig::DESKTOP)
