# Our layers in place of the Windows services: known folders, showing a file in the file manager.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(mizzlet_platform STATIC
  src/platform/known_folders.cpp
  src/platform/reveal.cpp)
target_link_libraries(mizzlet_platform PUBLIC mizzlet_headers PRIVATE mizzlet_common PkgConfig::GIO)
