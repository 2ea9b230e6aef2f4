# The cursor theme: the pack's cursor files, installing them as the desktop's cursor theme and
# restoring the user's own, the remembered state and status, the guard thread.
add_library(mizzlet_cursor STATIC
  src/cursor/commands.cpp
  src/cursor/cursor_files.cpp
  src/cursor/guard.cpp
  src/cursor/install.cpp
  src/cursor/payload.cpp
  src/cursor/scheme.cpp
  src/cursor/services.cpp
  src/cursor/state.cpp
  src/cursor/studio_window.cpp)
target_link_libraries(mizzlet_cursor PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_config mizzlet_platform_cursor mizzlet_common)
