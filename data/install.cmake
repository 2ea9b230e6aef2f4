# Installing as a desktop program (`make install`, `make uninstall`): the executable in bin/, the
# desktop module in the program's private library folder (see common/program_files.hpp; the
# entry finds it from its own folder), the manual page, the launcher, the AppStream metainfo and
# the icon at the hicolor sizes. The pages are compiled in, so there is nothing else to install. Everything is
# one component, "mizzlet", which the install test installs on its own. The same files make the
# Debian package (data/package.cmake), installed under /usr.
include(${CMAKE_SOURCE_DIR}/data/package.cmake)
set(MIZZLET_INSTALLED_EXECUTABLE ${CMAKE_INSTALL_FULL_BINDIR}/mizzlet)
set(MIZZLET_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS mizzlet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mizzlet)
install(TARGETS mizzlet_desktop_module LIBRARY DESTINATION ${MIZZLET_MODULE_INSTALL_DIR} COMPONENT mizzlet)
install(TARGETS mizzlet_web_process LIBRARY DESTINATION ${MIZZLET_MODULE_INSTALL_DIR}/${MIZZLET_WEB_PROCESS_DIR_NAME}
  COMPONENT mizzlet)

set(MIZZLET_DATA_OUT ${CMAKE_BINARY_DIR}/data)
# The launcher names the executable by its full path, so it is written when the prefix is
# known: at install time (`cmake --install --prefix`, and the package's /usr, choose another).
install(CODE "
  set(MIZZLET_INSTALLED_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/mizzlet\")
  set(MIZZLET_APP_ID ${MIZZLET_APP_ID})
  configure_file(${CMAKE_SOURCE_DIR}/data/${MIZZLET_APP_ID}.desktop.in ${MIZZLET_DATA_OUT}/${MIZZLET_APP_ID}.desktop @ONLY)
  " COMPONENT mizzlet)
configure_file(${CMAKE_SOURCE_DIR}/data/${MIZZLET_APP_ID}.metainfo.xml.in ${MIZZLET_DATA_OUT}/${MIZZLET_APP_ID}.metainfo.xml
  @ONLY)
install(FILES ${MIZZLET_DATA_OUT}/${MIZZLET_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT mizzlet)
install(FILES ${MIZZLET_DATA_OUT}/${MIZZLET_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT mizzlet)

# The icon theme's images come from the drawing the tray and the windows use, at every size.
pkg_check_modules(ICON_DRAWING REQUIRED IMPORTED_TARGET gdk-3.0 cairo)
add_executable(write_icons tools/program_icon/write_icons.cpp src/shell/gtk/program_icon.cpp)
target_link_libraries(write_icons PRIVATE mizzlet_headers PkgConfig::ICON_DRAWING)
set(MIZZLET_ICON_FILES)
foreach(size ${MIZZLET_ICON_SIZES})
  list(APPEND MIZZLET_ICON_FILES ${MIZZLET_DATA_OUT}/icons/${size}x${size}/apps/${MIZZLET_APP_ID}.png)
  install(FILES ${MIZZLET_DATA_OUT}/icons/${size}x${size}/apps/${MIZZLET_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT mizzlet)
endforeach()
add_custom_command(OUTPUT ${MIZZLET_ICON_FILES}
  COMMAND write_icons ${MIZZLET_APP_ID} ${MIZZLET_DATA_OUT}/icons ${MIZZLET_ICON_SIZES}
  DEPENDS write_icons
  COMMENT "Drawing the program icon at the icon theme's sizes")
add_custom_target(program_icons ALL DEPENDS ${MIZZLET_ICON_FILES})

# The package's documents: who holds the copyright, and the release this is (data/package.cmake
# writes the changelog).
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT mizzlet)
add_custom_command(OUTPUT ${MIZZLET_DATA_OUT}/changelog.gz
  COMMAND gzip -9nc ${MIZZLET_DATA_OUT}/changelog > ${MIZZLET_DATA_OUT}/changelog.gz
  DEPENDS ${MIZZLET_DATA_OUT}/changelog)
add_custom_target(program_changelog ALL DEPENDS ${MIZZLET_DATA_OUT}/changelog.gz)
install(FILES ${MIZZLET_DATA_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT mizzlet)

# The manual page: what --help says, with the program's files and exit codes, compressed as
# man-db reads it.
configure_file(${CMAKE_SOURCE_DIR}/data/mizzlet.1.in ${MIZZLET_DATA_OUT}/mizzlet.1 @ONLY)
add_custom_command(OUTPUT ${MIZZLET_DATA_OUT}/mizzlet.1.gz
  COMMAND gzip -9nc ${MIZZLET_DATA_OUT}/mizzlet.1 > ${MIZZLET_DATA_OUT}/mizzlet.1.gz
  DEPENDS ${MIZZLET_DATA_OUT}/mizzlet.1)
add_custom_target(program_manual ALL DEPENDS ${MIZZLET_DATA_OUT}/mizzlet.1.gz)
install(FILES ${MIZZLET_DATA_OUT}/mizzlet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mizzlet)
