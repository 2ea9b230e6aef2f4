#include "ai_quota/accounts/claude_accounts.hpp"

#include <algorithm>
#include <vector>

#include "ai_monitor/readers/claude_logs.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_quota/accounts/discovery_files.hpp"
#include "ai_quota/rules.hpp"
#include "ai_quota/tool_json.hpp"

namespace mizzlet::ai_quota {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using ai_monitor::kClaude;
constexpr std::size_t kLogSearchDepth = 4;
constexpr std::size_t kLogLimit = 20;
constexpr std::uint64_t kRecentMs = 14 * kDayMs;

// What ".claude.json" says of the account.
struct ClaudeAccount {
    std::string user_id;  // the first 12 characters
    std::string email;
    std::string plan_word;
    std::string organization;
};

// A present member that is not a text counts as empty; only a missing one falls back.
std::string text_or_fallback(const json& object, const char* key, const char* fallback) {
    auto it = object.find(key);
    if (it == object.end() && fallback != nullptr) it = object.find(fallback);
    if (it == object.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

ClaudeAccount read_account(const fs::path& file) {
    ClaudeAccount account;
    // The file also keeps every project's history; only the two members read here are kept.
    ToolJsonOptions options;
    options.repeated = RepeatedKeys::LaterWins;
    options.keep = [](std::size_t depth, std::string_view name) {
        return depth != 1 || name == "userID" || name == "oauthAccount";
    };
    auto value = read_tool_json(file, options);
    if (!value || !value->is_object()) return account;
    account.user_id = first_chars(text_or_fallback(*value, "userID", nullptr), 12);
    auto oauth = value->find("oauthAccount");
    if (oauth != value->end() && oauth->is_object()) {
        account.email = text_or_fallback(*oauth, "emailAddress", "displayName");
        account.plan_word = text_or_fallback(*oauth, "subscriptionType", "billingType");
        account.organization = text_or_fallback(*oauth, "organizationName", nullptr);
    }
    return account;
}

// A log's spend today: its last cost line, when the log was written today or that line's
// conversation started today.
double log_cost(const ai_monitor::ClaudeLogFacts& facts, std::uint64_t log_time_ms, std::uint64_t since_ms) {
    double cost = 0;
    for (const auto& line : facts.costs)
        if (log_time_ms >= since_ms || line.started_ms >= since_ms) cost = line.usd;
    return cost;
}

std::string plan_of(const ClaudeAccount& account, const std::string& entry_point) {
    if (!account.plan_word.empty()) return plan_label(account.plan_word);
    if (entry_point.find("3p") != std::string::npos) return "3P / 第三方通道";
    if (!entry_point.empty()) return entry_point;
    return "本地 CLI";
}

std::string label_of(const ClaudeAccount& account) {
    if (!account.email.empty()) return account.email;
    if (!account.organization.empty()) return account.organization;
    if (!account.user_id.empty()) return "本机实例 " + first_chars(account.user_id, 8);
    return "Claude Code 本地";
}

}  // namespace

DiscoveredAccounts discover_claude_code(const DiscoveryInput& input) {
    const auto account_file = ai_monitor::claude_account_file(input.home);
    const auto projects = ai_monitor::claude_projects_folders(input.home);
    std::error_code ec;
    const bool has_account = account_file && fs::is_regular_file(*account_file, ec);
    if (!has_account && std::ranges::none_of(projects, [&](const fs::path& p) { return fs::is_directory(p, ec); }))
        return {};

    const ClaudeAccount account = has_account ? read_account(*account_file) : ClaudeAccount{};
    std::vector<TimedPath> logs;
    for (auto& log : ai_monitor::recent_jsonl_files(projects, kLogSearchDepth, 0))
        logs.emplace_back(file_mtime_ms(log), std::move(log));
    sort_newest_first(logs);
    const std::uint64_t latest = logs.empty() ? 0 : logs.front().first;

    // The newest logs written today (or in the last 24 hours, whichever reaches further).
    const std::uint64_t day_ago = input.now_ms > kDayMs ? input.now_ms - kDayMs : 0;
    const std::uint64_t threshold = std::min(day_ago, input.since_ms);
    // What they say of the entry point and the spend comes from the token readers' parse of
    // them: the same pass that counts a log's tokens, today's and the window's, so a log is
    // read once for all three, and only what it grew by when it grew.
    std::vector<fs::path> today;
    std::vector<std::uint64_t> today_times;
    for (std::size_t i = 0; i < logs.size() && i < kLogLimit; ++i) {
        if (logs[i].first < threshold) continue;
        today.push_back(logs[i].second);
        today_times.push_back(logs[i].first);
    }
    const auto parsed = ai_monitor::shared_claude_log_cache().parsed(today);
    std::string entry_point;
    double cost_usd = 0;
    for (std::size_t i = 0; i < today.size(); ++i) {
        const ai_monitor::ClaudeLogFacts& facts = parsed.files[i]->facts;
        if (entry_point.empty()) entry_point = facts.entry_point;
        cost_usd += log_cost(facts, today_times[i], input.since_ms);
    }

    // The window's tokens by the daily totals' rules: a response streamed over several lines,
    // or copied into another log, counts once.
    const auto window = ai_monitor::read_claude_usage(input.home, {rolling_window_start(input.now_ms), input.now_ms});
    std::uint64_t earliest = 0;
    for (const auto& turn : window.turns)
        if (earliest == 0 || turn.end_ms < earliest) earliest = turn.end_ms;

    const bool recent = latest >= (input.now_ms > kRecentMs ? input.now_ms - kRecentMs : 0);
    QuotaItem item = observed_item(kClaude, kClaude.local, input.now_ms);
    item.id = kClaude.id;
    item.account_id = account.user_id;
    item.account_label = label_of(account);
    item.plan = plan_of(account, entry_point);
    item.used_window_tokens = window.usage.total_tokens;
    item.window_label = item.used_window_tokens > 0 ? "5h 滚动窗" : "纯本地观测";
    item.reset_at_ms = window.turns.empty() ? 0 : saturating_add(earliest, kRollingWindowMs);
    item.used_today_usd = cost_usd;
    item.last_seen_ms = std::max(input.now_ms, latest);
    item.is_active = recent;
    return one_account(std::move(item), recent);
}

}  // namespace mizzlet::ai_quota
