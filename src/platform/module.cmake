# Our layers in place of the Windows services: known folders, showing a file in the file manager;
# whether WebGL is drawn in software.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(mizzlet_platform STATIC
  src/platform/gpu.cpp
  src/platform/known_folders.cpp
  src/platform/reveal.cpp)
target_link_libraries(mizzlet_platform PUBLIC mizzlet_headers PRIVATE mizzlet_common PkgConfig::GIO)

# The desktop's clipboard (GTK): only the desktop side links it.
add_library(mizzlet_platform_clipboard STATIC src/platform/clipboard_image.cpp)
target_link_libraries(mizzlet_platform_clipboard PUBLIC mizzlet_headers PRIVATE mizzlet_common PkgConfig::DESKTOP)

# The cursor theme's layers: the settings store, showing our cursors on the desktop, the Xcursor
# theme and the desktop's cursor setting. A library of its own, so only the cursor theme links libXcursor,
# libpng and xcb.
if(NOT TARGET PkgConfig::XCB)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
endif()
pkg_check_modules(CURSOR_FILES REQUIRED IMPORTED_TARGET xcursor libpng)
add_library(mizzlet_platform_cursor STATIC
  src/platform/cursor_desktop.cpp
  src/platform/cursor_settings_store.cpp
  src/platform/cursor_system.cpp
  src/platform/cursor_xcursor.cpp)
target_link_libraries(mizzlet_platform_cursor PUBLIC mizzlet_headers
  PRIVATE mizzlet_common PkgConfig::GIO PkgConfig::XCB PkgConfig::CURSOR_FILES)

# The input layers: global keyboard and mouse (XInput 2 raw events), the desktop's windows
# (xcb) and the focused control (AT-SPI over D-Bus). A library of its own, so only the input
# threads link libX11, libXi and xcb.
pkg_check_modules(X11_INPUT REQUIRED IMPORTED_TARGET x11 xi)
# The kernel's input devices (libevdev): keys in every application, Wayland ones too.
pkg_check_modules(EVDEV REQUIRED IMPORTED_TARGET libevdev)
add_library(mizzlet_platform_input STATIC
  src/platform/accessible_focus.cpp
  src/platform/evdev_devices.cpp
  src/platform/evdev_keys.cpp
  src/platform/evdev_reader.cpp
  src/platform/evdev_source.cpp
  src/platform/x11_desktop.cpp
  src/platform/x11_raw_input.cpp)
target_link_libraries(mizzlet_platform_input PUBLIC mizzlet_headers
  PRIVATE mizzlet_common PkgConfig::GIO PkgConfig::XCB PkgConfig::X11_INPUT PkgConfig::EVDEV)
