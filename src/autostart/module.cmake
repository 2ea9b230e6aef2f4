# Start at login: the XDG autostart entry, the block reasons, the state, commands and events.
add_library(mizzlet_autostart STATIC
  src/autostart/block_reason.cpp
  src/autostart/desktop_entry.cpp
  src/autostart/launch.cpp
  src/autostart/login_launch.cpp)
target_link_libraries(mizzlet_autostart PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_common)
