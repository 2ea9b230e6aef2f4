#include "ai_monitor/readers/orca_answers.hpp"

#include <algorithm>

#include "ai_monitor/tool_text.hpp"
#include "ai_monitor/usage/json_lookup.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_monitor {

namespace {

using nlohmann::json;

constexpr std::size_t kLabelLimit = 24;
constexpr std::size_t kLineLimit = 36;  // agent titles, replies, previews
constexpr std::size_t kItemLimit = 40;  // questions and item titles
constexpr std::size_t kBotNameLimit = 20;

// Trimmed and lower-cased in ASCII: the words are Orca's own, not the user's. (Texts of a parsed
// answer are valid UTF-8: the parser refuses anything else.)
std::string normalized_word(std::string_view word) {
    std::string out(common::is_valid_utf8(word) ? common::trim_unicode(word) : word);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equals_any(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::ranges::find(list, word) != list.end();
}

bool contains_any(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::ranges::any_of(list, [&](std::string_view part) { return word.find(part) != std::string_view::npos; });
}

std::string text_or_empty(const json& object, std::string_view pointer) {
    return json_string_at(object, pointer).value_or(std::string{});
}

std::uint64_t time_or_zero(const json& object, std::string_view pointer) {
    return json_count_at(object, pointer).value_or(0);
}

// The first of the pointers that holds a time stamp.
std::optional<std::uint64_t> first_time(const json& object, std::initializer_list<std::string_view> pointers) {
    for (auto pointer : pointers)
        if (auto time = json_count_at(object, pointer)) return time;
    return std::nullopt;
}

std::optional<std::string> first_text(const json& object, std::initializer_list<std::string_view> pointers) {
    for (auto pointer : pointers)
        if (auto text = json_string_at(object, pointer)) return text;
    return std::nullopt;
}

std::string summary_at(const json& object, std::string_view pointer, std::size_t limit) {
    auto text = json_string_at(object, pointer);
    return text ? summarize_text(*text, limit) : std::string{};
}

bool flag_at(const json& object, std::string_view pointer) { return json_true_at(object, pointer); }

// The answer's root, unless it says "ok": false or is not JSON at all.
std::optional<json> answer_root(std::string_view text) {
    json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return std::nullopt;
    if (root.is_object()) {
        auto ok = root.find("ok");
        if (ok != root.end() && ok->is_boolean() && !ok->get<bool>()) return std::nullopt;
    }
    return root;
}

const json* answer_list(const json& root, std::string_view nested, std::string_view top) {
    if (const json* list = json_at(root, nested); list != nullptr && list->is_array()) return list;
    if (!root.is_object()) return nullptr;
    auto found = root.find(std::string(top));
    return found != root.end() && found->is_array() ? &*found : nullptr;
}

void sort_entries(std::vector<OrcaEntry>& list) {
    std::ranges::stable_sort(list, [](const OrcaEntry& a, const OrcaEntry& b) {
        if (a.time != b.time) return a.time > b.time;
        if (a.label != b.label) return a.label < b.label;
        return a.id < b.id;
    });
}

struct Worktree {
    std::string id;
    std::string label;
    std::uint64_t time = 0;
    bool unread = false;
    std::string status, sidebar_status, terminal_verdict;
    std::string preview;
};

Worktree read_worktree(const json& node, std::size_t position) {
    Worktree wt;
    if (auto id = first_text(node, {"/worktreeId", "/identity/key", "/path", "/displayName"})) wt.id = std::move(*id);
    else wt.id = "wt:" + std::to_string(position);
    for (auto pointer : {"/displayName", "/bot", "/repo"}) {
        auto text = json_string_at(node, pointer);
        if (!text || common::trim_unicode(*text).empty()) continue;
        wt.label = summarize_text(*text, kLabelLimit);
        break;
    }
    wt.time = time_or_zero(node, "/lastActivityAt");
    wt.unread = flag_at(node, "/unread");
    wt.status = text_or_empty(node, "/status");
    wt.sidebar_status = text_or_empty(node, "/sidebarStatus");
    wt.terminal_verdict = text_or_empty(node, "/terminalVerdict");
    wt.preview = summary_at(node, "/preview", kLineLimit);
    return wt;
}

void read_linked_items(const json& node, const Worktree& wt, std::vector<OrcaItem>& linked) {
    const json* items = json_at(node, "/linkedItems");
    if (items == nullptr || !items->is_array()) return;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const json& item = (*items)[i];
        if (!is_needs_you_status(text_or_empty(item, "/status"))) continue;
        std::string element_key;
        if (auto uid = json_string_at(item, "/uid")) element_key = std::move(*uid);
        else if (auto number = json_count_at(item, "/number")) element_key = "item:" + std::to_string(*number);
        else element_key = wt.id + ":item:" + std::to_string(i);
        std::string title = question_text(item);
        if (title.empty()) title = summary_at(item, "/title", kItemLimit);
        if (title.empty()) title = wt.label;
        const auto time = first_time(item, {"/updatedAt", "/lastActivityAt"}).value_or(wt.time);
        linked.push_back({"item:" + element_key + ":" + title, title, time});
    }
}

// Sorts the worktree's agents into the lists; true when one of them works or waits.
bool read_agents(const json& agents, const Worktree& wt, WorktreeLists& lists) {
    bool placed = false;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const json& agent = agents[i];
        std::string id;
        if (auto found = first_text(agent, {"/orcaSessionId", "/paneKey", "/address"})) id = std::move(*found);
        else id = wt.id + "#ag" + std::to_string(i);
        const std::string state = text_or_empty(agent, "/state");
        const std::string main_state = text_or_empty(agent, "/mainAgent/state");
        const std::string activity = text_or_empty(agent, "/activity/status");
        const std::string verdict = first_text(agent, {"/agentWait/verdict", "/waitVerdict"}).value_or("");
        const std::uint64_t time = std::max({time_or_zero(agent, "/updatedAt"), time_or_zero(agent, "/stateStartedAt"),
                                             time_or_zero(agent, "/activity/sortAt"), wt.time});
        std::string title;
        for (auto pointer : {"/taskTitle", "/displayName", "/activity/title", "/conversationName"}) {
            title = summary_at(agent, pointer, kLineLimit);
            if (!title.empty()) break;
        }
        const std::string reply = summary_at(agent, "/lastAssistantMessage", kLineLimit);
        std::string question = question_text(agent);
        if (question.empty()) question = summary_at(agent, "/waitReason", kLineLimit);
        if (question.empty()) question = title;

        if (classify_state_word(state) || classify_state_word(main_state) || classify_state_word(activity) ||
            classify_state_word(verdict) || classify_state_word(wt.terminal_verdict)) {
            lists.waiting.push_back({id, wt.label, question, time});
            placed = true;
        } else if (is_working_word(state) || is_working_word(main_state) || is_working_word(activity)) {
            lists.working.push_back({id, wt.label, title, time});
            placed = true;
        } else {
            const json* listed = json_at(agent, "/activity/listed");
            const bool hidden = listed != nullptr && listed->is_boolean() && !listed->get<bool>();
            if (wt.unread || (flag_at(agent, "/activity/unread") && !hidden))
                lists.unread.push_back({id, wt.label, reply.empty() ? title : reply, time});
        }
    }
    return placed;
}

}  // namespace

std::vector<std::string> orca_worktree_question() {
    return {"worktree", "ps", "--since", "30m", "--limit", "20", "--json"};
}

std::optional<std::vector<std::string>> orca_bot_item_question(std::string_view bot) {
    if (bot.empty() || bot.starts_with('-')) return std::nullopt;
    return std::vector<std::string>{"bot",      "item",      "list",    "--bot", std::string(bot),
                                    "--status", "needs-you", "--limit", "5",     "--json"};
}

bool classify_state_word(std::string_view raw) {
    const std::string word = normalized_word(raw);
    if (word.empty()) return false;
    return equals_any(word,
                      {"waiting", "confirm", "blocked", "approval", "question", "needs_you", "needs-you", "needs you",
                       "permission", "needs_input", "needs-input", "needs_approval", "needs-approval",
                       "waiting_for_input", "waiting-for-input", "awaiting_approval", "awaiting-approval"}) ||
           contains_any(word, {"wait", "approv", "needs_you", "needs-you", "needs_input", "needs-input", "permission",
                               "confirm"});
}

bool is_working_word(std::string_view raw) {
    const std::string word = normalized_word(raw);
    if (word.empty() || classify_state_word(word)) return false;
    return equals_any(word, {"busy", "active", "working", "running", "starting", "streaming", "executing",
                             "in_progress", "in-progress"}) ||
           contains_any(word, {"work", "run", "stream"});
}

bool is_needs_you_status(std::string_view raw) {
    return equals_any(normalized_word(raw), {"needs_you", "needs-you", "needs you"});
}

std::string question_text(const json& value) {
    if (!value.is_object()) return {};
    auto question = value.find("question");
    if (question == value.end()) return {};
    if (question->is_string()) return summarize_text(question->get_ref<const std::string&>(), kItemLimit);
    if (!question->is_object()) return {};
    for (auto pointer : {"/text", "/prompt", "/question", "/title"}) {
        std::string text = summary_at(*question, pointer, kItemLimit);
        if (!text.empty()) return text;
    }
    return {};
}

std::optional<WorktreeLists> parse_worktree_answer(std::string_view text) {
    auto root = answer_root(text);
    if (!root) return std::nullopt;
    const json* worktrees = answer_list(*root, "/result/worktrees", "worktrees");
    if (worktrees == nullptr) return std::nullopt;

    WorktreeLists lists;
    for (std::size_t position = 0; position < worktrees->size(); ++position) {
        const json& node = (*worktrees)[position];
        if (flag_at(node, "/isArchived")) continue;
        const Worktree wt = read_worktree(node, position);
        read_linked_items(node, wt, lists.linked);

        const json* agents = json_at(node, "/agents");
        const bool has_agents = agents != nullptr && agents->is_array() && !agents->empty();
        if (!(has_agents && read_agents(*agents, wt, lists))) {
            // No agent says anything: the worktree speaks for itself.
            const OrcaEntry self{wt.id, wt.label, wt.preview, wt.time};
            if (classify_state_word(wt.status) || classify_state_word(wt.sidebar_status) ||
                classify_state_word(wt.terminal_verdict))
                lists.waiting.push_back(self);
            else if (is_working_word(wt.status) || is_working_word(wt.sidebar_status)) lists.working.push_back(self);
            else if (!has_agents && wt.unread) lists.unread.push_back(self);
        }

        if (auto bot = json_string_at(node, "/bot")) {
            std::string name(common::trim_unicode(*bot));
            if (!name.empty() && std::ranges::find(lists.bots, name) == lists.bots.end())
                lists.bots.push_back(std::move(name));
        }
    }
    sort_entries(lists.working);
    sort_entries(lists.waiting);
    sort_entries(lists.unread);
    std::ranges::stable_sort(lists.linked, [](const OrcaItem& a, const OrcaItem& b) {
        if (a.time != b.time) return a.time > b.time;
        if (a.title != b.title) return a.title < b.title;
        return a.key < b.key;
    });
    return lists;
}

std::optional<std::vector<OrcaItem>> parse_bot_item_answer(std::string_view text) {
    auto root = answer_root(text);
    if (!root) return std::nullopt;
    const json* items = answer_list(*root, "/result/items", "items");
    if (items == nullptr) return std::nullopt;
    const std::string bot_name = summary_at(*root, "/result/botName", kBotNameLimit);

    std::vector<OrcaItem> out;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const json& item = (*items)[i];
        if (!is_needs_you_status(text_or_empty(item, "/status"))) continue;
        std::string item_key;
        if (auto uid = json_string_at(item, "/uid")) item_key = std::move(*uid);
        else if (auto number = json_count_at(item, "/number")) item_key = "num:" + std::to_string(*number);
        else item_key = "bot-item:" + std::to_string(i);
        std::string title = question_text(item);
        if (title.empty()) title = summary_at(item, "/title", kItemLimit);
        if (title.empty()) title = bot_name;
        const auto time = first_time(item, {"/updatedAt", "/lastActivityAt", "/createdAt"}).value_or(0);
        out.push_back({"bot:" + item_key + ":" + title, title, time});
    }
    std::ranges::stable_sort(out, [](const OrcaItem& a, const OrcaItem& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.key < b.key;
    });
    return out;
}

}  // namespace mizzlet::ai_monitor
