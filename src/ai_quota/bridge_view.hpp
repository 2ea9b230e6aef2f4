// The quota board as it leaves the desktop program for agents and bridge clients: token use
// over the last 24 hours, opaque ids, masked account labels, a fixed subset of each item, and
// advice computed over that reduced list. Object members are in ascending byte order.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai_quota/board_reading.hpp"

namespace mizzlet::ai_quota {

// The bridge's entry ("/api/quotas" and the agents' tool "get_ai_quotas"): the view now, for
// the user's home folder, within kBoardReadingLimit (BoardReading), or the overview's error
// text. Figures that are what was known when the limit came are marked: every such item
// "used_today_reading": true, and the view "reading": true.
std::expected<nlohmann::json, std::string> quota_snapshot_json();

// The same for a given home folder (none: the fallback view), time and board.
std::expected<nlohmann::json, std::string> bridge_quota_view(const std::optional<std::filesystem::path>& home,
                                                             std::uint64_t now_ms, BoardReading& board);

// "quota-" and 16 hex digits of a keyed hash of the id; the key is drawn once per process, so
// ids are stable while the program runs and cannot be turned back into the stored id.
std::string opaque_quota_id(std::string_view id);
std::string opaque_quota_id_with_key(std::uint64_t k0, std::uint64_t k1, std::string_view id);

// "al***@example.com", "@ab***", "***", "ab***", "ab***yz".
std::string mask_account_label(std::string_view label);

}  // namespace mizzlet::ai_quota
