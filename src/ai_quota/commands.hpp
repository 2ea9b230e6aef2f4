// The quota page commands and their jobs. Every command reads its arguments, takes the time
// once, runs one job on the blocking pool and answers a fresh snapshot or the job's error text.
//   get_ai_quotas(sinceMs)              the board
//   save_ai_quota_item(item, sinceMs)   store an account entered or completed by hand
//   delete_ai_quota_item(id, sinceMs)   remove an account and keep discovery from bringing it back
//   use_ai_reset_card(id, sinceMs)      spend one reset card of an account
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_quota/board_reading.hpp"
#include "shell/command_table.hpp"

namespace mizzlet::ai_quota {

std::vector<shell::CommandEntry> ai_quota_commands();

// The page's "item" argument; the error is the reader's description of the first fault.
std::expected<QuotaItem, std::string> read_quota_item_arg(const nlohmann::json& value);

// The board the widget's commands answer with, within kBoardReadingLimit (BoardReading).
BoardReading& quota_widget_board();

// The job of `get_ai_quotas`: the board of the home folder, or the empty snapshot.
std::expected<QuotaSnapshot, std::string> get_ai_quotas_job(std::uint64_t since_ms, std::uint64_t now_ms,
                                                            BoardReading& board = quota_widget_board());

// The changing jobs: lock, load, change, save, release, then the board (read_after_change).
// Without a home folder: "无法定位用户主目录". A job fails only when its change is not saved.
std::expected<QuotaSnapshot, std::string> save_quota_item_job(QuotaItem item, std::uint64_t since_ms,
                                                              std::uint64_t now_ms,
                                                              BoardReading& board = quota_widget_board());
std::expected<QuotaSnapshot, std::string> delete_quota_item_job(std::string id, std::uint64_t since_ms,
                                                                std::uint64_t now_ms,
                                                                BoardReading& board = quota_widget_board());
std::expected<QuotaSnapshot, std::string> use_reset_card_job(std::string id, std::uint64_t since_ms,
                                                             std::uint64_t now_ms,
                                                             BoardReading& board = quota_widget_board());

// The changes themselves, on a loaded store.
// Cleans and completes a hand-made item (id, provider, colour, source, percentage), un-hides
// its id and replaces the stored item with that id or appends it.
void store_manual_item(QuotaStore& store, QuotaItem item, std::uint64_t now_ms);
// Removes every item with the id and hides the id (an empty id hides nothing).
void hide_quota_item(QuotaStore& store, const std::string& id);
// Spends one card of the first item with the id, or refuses with the text the page shows.
std::expected<void, std::string> spend_reset_card(QuotaStore& store, const std::string& id, std::uint64_t now_ms);

// The command's reply: the snapshot as the compact JSON of write_quota_snapshot_json.
shell::ReplyValue snapshot_reply(const QuotaSnapshot& snapshot);

}  // namespace mizzlet::ai_quota
