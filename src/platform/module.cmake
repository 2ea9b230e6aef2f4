# The desktop's services behind small interfaces, one library per folder. Here: known folders,
# showing a file in the file manager, opening with the default application, the variables
# set for the web processes alone, whether WebGL is drawn in software, and the focused
# control (AT-SPI over D-Bus).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(mizzlet_platform STATIC
  src/platform/accessible_focus.cpp
  src/platform/gpu.cpp
  src/platform/known_folders.cpp
  src/platform/open_with.cpp
  src/platform/reveal.cpp)
target_link_libraries(mizzlet_platform PUBLIC mizzlet_headers PRIVATE mizzlet_common PkgConfig::GIO)

# clipboard/: the desktop's clipboard (GTK): only the desktop side links it.
add_library(mizzlet_platform_clipboard STATIC src/platform/clipboard/clipboard_image.cpp)
target_link_libraries(mizzlet_platform_clipboard PUBLIC mizzlet_headers PRIVATE mizzlet_common PkgConfig::DESKTOP)

# cursor/: the cursor theme's layers: the settings store, showing our cursors on the desktop,
# the Xcursor theme and the desktop's cursor setting. A library of its own, so only the cursor
# theme links libXcursor, libpng and xcb.
if(NOT TARGET PkgConfig::XCB)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
endif()
pkg_check_modules(CURSOR_FILES REQUIRED IMPORTED_TARGET xcursor libpng)
add_library(mizzlet_platform_cursor STATIC
  src/platform/cursor/cursor_desktop.cpp
  src/platform/cursor/cursor_settings_store.cpp
  src/platform/cursor/cursor_system.cpp
  src/platform/cursor/cursor_xcursor.cpp)
target_link_libraries(mizzlet_platform_cursor PUBLIC mizzlet_headers
  PRIVATE mizzlet_common PkgConfig::GIO PkgConfig::XCB PkgConfig::CURSOR_FILES)

# x11/: the X server's side: global keyboard and mouse (XInput 2 raw events), the desktop's
# windows (xcb) and bringing another program's window to the front (EWMH). A library of its own,
# so only what uses them links libX11, libXi and xcb.
pkg_check_modules(X11_INPUT REQUIRED IMPORTED_TARGET x11 xi)
add_library(mizzlet_platform_x11 STATIC
  src/platform/x11/x11_desktop.cpp
  src/platform/x11/x11_raw_input.cpp
  src/platform/x11/x11_window_activation.cpp)
target_link_libraries(mizzlet_platform_x11 PUBLIC mizzlet_headers
  PRIVATE mizzlet_platform mizzlet_common PkgConfig::XCB PkgConfig::X11_INPUT)

# evdev/: the kernel's input devices (libevdev): keys in every application, Wayland ones too.
pkg_check_modules(EVDEV REQUIRED IMPORTED_TARGET libevdev)
add_library(mizzlet_platform_evdev STATIC
  src/platform/evdev/evdev_devices.cpp
  src/platform/evdev/evdev_keys.cpp
  src/platform/evdev/evdev_reader.cpp
  src/platform/evdev/evdev_source.cpp)
target_link_libraries(mizzlet_platform_evdev PUBLIC mizzlet_headers
  PRIVATE mizzlet_platform mizzlet_common PkgConfig::EVDEV)
