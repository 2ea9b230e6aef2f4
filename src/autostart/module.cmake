# Start at login (the XDG autostart entry) and the allow-list of external links.
add_library(mizzlet_autostart STATIC
  src/autostart/launch.cpp)
target_link_libraries(mizzlet_autostart PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_platform mizzlet_common)
