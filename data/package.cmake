# `make package`: the files of `make install` as a Debian package under /usr
# (mizzlet_<version>_amd64.deb in the build folder). Its dependencies come from the libraries the
# program and its modules link (dpkg-shlibdeps), so `apt install ./mizzlet_….deb` brings them.
# The modules in /usr/lib/mizzlet are private (only the program loads them), so the package has
# no maintainer scripts: CPack's own dependency search would add an ldconfig call for any shared
# object below /usr/lib, so dpkg-shlibdeps runs from data/package_depends.cmake.in instead.
# Installed under /usr, the program counts as a system installation: the updater leaves it to
# the package manager.
set(MIZZLET_MAINTAINER "osmir <mizzlet@osmir.dev>")
execute_process(COMMAND date -u -R -d ${MIZZLET_RELEASE_DATE} OUTPUT_VARIABLE MIZZLET_RELEASE_DAY_RFC2822
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/data/changelog.in ${CMAKE_BINARY_DIR}/data/changelog @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mizzlet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR osmir)
set(CPACK_PACKAGE_CONTACT ${MIZZLET_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package_depends.cmake INPUT ${CMAKE_SOURCE_DIR}/data/package_depends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_depends.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/osmir/mizzlet)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MIZZLET_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D desktop pet, cursor studio and companion for AI coding tools")
# The summary above is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Mizzlet puts a small animated 3D pet at the edge of the desktop that answers
typing and clicks in every application. It also builds animated cursor themes
and installs them, and shows which AI coding agents work or wait, today's
tokens, each account's remaining quota and a daily report card, read from the
tools' local files only. `mizzlet --mcp` is an MCP server through which coding
agents make the pet speak and react.")
set(CPACK_COMPONENTS_ALL mizzlet)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
