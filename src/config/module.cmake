# Identity, window definitions, page permissions, update settings and the embedded page set
# (lookup and serving; the table itself is generated from web/).
add_library(mizzlet_config STATIC
  src/config/app_context.cpp
  src/config/page_set.cpp
  src/config/permissions.cpp
  src/config/update_settings.cpp
  ${PAGES_CPP})
target_link_libraries(mizzlet_config PUBLIC mizzlet_headers
  PRIVATE mizzlet_platform mizzlet_common PkgConfig::BROTLIDEC)
