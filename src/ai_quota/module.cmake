# The AI quota board: records, store and lock, rules, discovery, overview, commands and the
# bridge's view.
add_library(mizzlet_ai_quota STATIC
  src/ai_quota/bridge_view.cpp
  src/ai_quota/commands.cpp
  src/ai_quota/discovery.cpp
  src/ai_quota/discovery_files.cpp
  src/ai_quota/json_writer.cpp
  src/ai_quota/overview.cpp
  src/ai_quota/record_json.cpp
  src/ai_quota/records.cpp
  src/ai_quota/rules.cpp
  src/ai_quota/store.cpp)
target_link_libraries(mizzlet_ai_quota PUBLIC mizzlet_headers
  PRIVATE mizzlet_shell mizzlet_platform mizzlet_common)
