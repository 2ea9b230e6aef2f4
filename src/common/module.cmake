# Small helpers shared by several folders: strict JSON, time, UTF-8 text, files, base64,
# read-only SQLite, child processes, the single-instance lock (claimed by the process entry
# before the desktop module loads). The bottom of the folder order: it links none of ours.
add_library(mizzlet_common STATIC
  src/common/base64.cpp
  src/common/files.cpp
  src/common/json.cpp
  src/common/numbers.cpp
  src/common/paths.cpp
  src/common/process.cpp
  src/common/program_files.cpp
  src/common/semver.cpp
  src/common/siphash.cpp
  src/common/single_instance.cpp
  src/common/sqlite_readonly.cpp
  src/common/text.cpp
  src/common/time.cpp
  src/common/tree_walk.cpp)
# The read-only opener hands out the database handle, so its callers query SQLite themselves.
target_link_libraries(mizzlet_common PUBLIC mizzlet_headers PkgConfig::SQLITE3)
# Where an installed executable finds the desktop module (see the install rules).
target_compile_definitions(mizzlet_common PRIVATE MIZZLET_MODULE_DIR="${MIZZLET_MODULE_DIR_FROM_BIN}"
  MIZZLET_WEB_PROCESS_DIR="${MIZZLET_WEB_PROCESS_DIR_NAME}")
