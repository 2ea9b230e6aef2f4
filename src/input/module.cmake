# Hit shape, input threads, focus policy, key labels.
add_library(mizzlet_input STATIC
  src/input/hit.cpp)
target_link_libraries(mizzlet_input PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_platform mizzlet_common)
