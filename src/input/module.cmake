# Hit shape and click-through, the hook procedures, the input threads, focus policy and probe,
# key labels, whether typing in every window reaches the pet, and the set_hit_shape command.
add_library(mizzlet_input STATIC
  src/input/commands.cpp
  src/input/focus_policy.cpp
  src/input/focus_probe.cpp
  src/input/hit.cpp
  src/input/hooks.cpp
  src/input/input_threads.cpp
  src/input/key_events.cpp
  src/input/key_labels.cpp
  src/input/key_reach.cpp
  src/input/outlet.cpp
  src/input/pointer_events.cpp)
target_link_libraries(mizzlet_input PUBLIC mizzlet_headers
  PRIVATE mizzlet_bridge mizzlet_shell mizzlet_platform_evdev mizzlet_platform_x11 mizzlet_platform mizzlet_common)
