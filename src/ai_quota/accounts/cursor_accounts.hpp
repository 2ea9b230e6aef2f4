// Cursor's signed-in account and its membership, from its settings database.
//   files:   <app data>/Cursor/User/globalStorage/state.vscdb, table ItemTable
//            ("cursorAuth/cachedEmail", "cursorAuth/stripeMembershipType")
//   reader:  discover_cursor
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai_monitor/tool_profiles.hpp"
#include "ai_quota/accounts/account_reader.hpp"
#include "common/sqlite_readonly.hpp"

namespace mizzlet::ai_quota {

// The settings database of a VS Code-like editor (Cursor, VS Code) in its app data folder
// ("<folder>/User/globalStorage/state.vscdb"), read-only, waiting at most 200 ms for the editor's lock.
std::optional<common::SqliteDb> open_editor_state(const std::filesystem::path& home,
                                                  const ai_monitor::ToolProfile& editor);

// The value of one ItemTable key when it is stored as text; nothing otherwise.
std::optional<std::string> item_table_text(const common::SqliteDb& db, std::string_view key);

// One shown item when an address is signed in; nothing otherwise.
DiscoveredAccounts discover_cursor(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
