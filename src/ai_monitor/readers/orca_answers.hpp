// What Orca's command-line tool answers, as plain lists: agents and worktrees that work, wait
// for the user or have an unread reply, the work items that need the user, the bots to ask
// about; and the word tests that read Orca's free-form state words. Pure functions of the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mizzlet::ai_monitor {

// One agent or worktree.
struct OrcaEntry {
    std::string id;
    std::string label;  // the worktree's label
    std::string text;   // agent title, question, reply or preview; may be empty
    std::uint64_t time = 0;
    bool operator==(const OrcaEntry&) const = default;
};

// One thing that waits for the user; the key is unique within a list.
struct OrcaItem {
    std::string key;
    std::string title;
    std::uint64_t time = 0;
    bool operator==(const OrcaItem&) const = default;
};

// Entry lists newest first (ties: label, then id); linked items newest first (ties: title, key).
struct WorktreeLists {
    std::vector<OrcaEntry> working;
    std::vector<OrcaEntry> waiting;
    std::vector<OrcaEntry> unread;
    std::vector<OrcaItem> linked;
    std::vector<std::string> bots;  // distinct, in order of first appearance
};

// The questions, as argument vectors.
std::vector<std::string> orca_worktree_question();
// None for a name that starts with "-": the tool would read it as an option.
std::optional<std::vector<std::string>> orca_bot_item_question(std::string_view bot);

// None when the text is not JSON, "ok" is false or there is no worktree array.
std::optional<WorktreeLists> parse_worktree_answer(std::string_view text);
// The bot's items that need the user, newest first (ties: key); none as above.
std::optional<std::vector<OrcaItem>> parse_bot_item_answer(std::string_view text);

// The word says the agent waits for the user.
bool classify_state_word(std::string_view word);
// The word says the agent works (and is no waiting word).
bool is_working_word(std::string_view word);
bool is_needs_you_status(std::string_view word);
// The one-line question (at most 40 characters) of an agent or item; empty when it has none.
std::string question_text(const nlohmann::json& value);

}  // namespace mizzlet::ai_monitor
