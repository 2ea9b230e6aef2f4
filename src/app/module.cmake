# The application: start-up, setup, tray menu, shortcuts and quitting, the dispatcher and its
# command table, window and shell commands. The top of the folder order: it links the
# subsystems and the GTK shell backend; the desktop module and the desktop tests link it.
add_library(mizzlet_app STATIC
  src/app/dispatcher.cpp
  src/app/import_commands.cpp
  src/app/kelo_card.cpp
  src/app/permission_guide.cpp
  src/app/pet_menu.cpp
  src/app/quit.cpp
  src/app/run.cpp
  src/app/setup.cpp
  src/app/shell_commands.cpp
  src/app/tray_events.cpp
  src/app/tray_menu.cpp
  src/app/window_commands.cpp
  src/app/window_placement.cpp)
target_link_libraries(mizzlet_app PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell_gtk mizzlet_input mizzlet_ai_monitor mizzlet_ai_quota mizzlet_cursor mizzlet_autostart mizzlet_update
          mizzlet_bridge mizzlet_shell mizzlet_config mizzlet_platform mizzlet_platform_clipboard mizzlet_common
          PkgConfig::DESKTOP)
