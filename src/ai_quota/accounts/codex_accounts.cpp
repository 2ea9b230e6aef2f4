#include "ai_quota/accounts/codex_accounts.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ai_monitor/readers/codex_logs.hpp"
#include "ai_monitor/readers/tool_paths.hpp"
#include "ai_monitor/usage/json_lookup.hpp"
#include "ai_monitor/usage/log_helpers.hpp"
#include "ai_monitor/usage/log_lines.hpp"
#include "ai_quota/accounts/discovery_files.hpp"
#include "ai_quota/accounts/log_follower.hpp"
#include "ai_quota/tool_json.hpp"
#include "common/base64.hpp"
#include "common/files.hpp"
#include "common/sqlite_readonly.hpp"

namespace mizzlet::ai_quota {

namespace fs = std::filesystem;
using nlohmann::json;

namespace narrow {

template <>
struct Schema<NarrowCodexAuthTokens> {
    static constexpr std::array fields{
        field<Optional<Text>, &NarrowCodexAuthTokens::account_id>("account_id"),
        field<Optional<Text>, &NarrowCodexAuthTokens::id_token>("id_token"),
    };
};

template <>
struct Schema<NarrowCodexAuthFile> {
    static constexpr std::array fields{
        field<Optional<Text>, &NarrowCodexAuthFile::auth_mode>("auth_mode"),
        field<Optional<Record<NarrowCodexAuthTokens>>, &NarrowCodexAuthFile::tokens>("tokens"),
    };
};

template <>
struct Schema<NarrowOpenAiOrg> {
    static constexpr std::array fields{
        field<Optional<Text>, &NarrowOpenAiOrg::title>("title"),
        field<Optional<Flag>, &NarrowOpenAiOrg::is_default>("is_default"),
    };
};

template <>
struct Schema<NarrowOpenAiAuth> {
    static constexpr std::array fields{
        field<Optional<Text>, &NarrowOpenAiAuth::chatgpt_plan_type>("chatgpt_plan_type"),
        field<Optional<Text>, &NarrowOpenAiAuth::chatgpt_account_id>("chatgpt_account_id"),
        field<List<Record<NarrowOpenAiOrg>>, &NarrowOpenAiAuth::organizations>("organizations"),
    };
};

template <>
struct Schema<NarrowIdTokenClaims> {
    static constexpr std::array fields{
        field<Optional<Text>, &NarrowIdTokenClaims::email>("email"),
        field<Optional<Record<NarrowOpenAiAuth>>, &NarrowIdTokenClaims::auth>(kOpenAiAuthClaim),
    };
};

}  // namespace narrow

namespace {

using ai_monitor::kCodex;
constexpr std::size_t kSessionSearchDepth = 5;
constexpr std::size_t kRateLogLimit = 25;

std::string value_or_empty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// What the login tells: the mode, the account, its address, plan and default organisation.
struct CodexLogin {
    std::string auth_mode;
    std::string account_id;
    std::string email;
    std::string plan_type;
    std::string organization;  // the default organisation's title
};

CodexLogin read_login(const fs::path& auth_file) {
    CodexLogin login;
    auto text = common::read_file(auth_file, std::size_t(1) << 20);
    if (!text) return login;
    auto file = read_codex_auth_file(*text);
    if (!file) return login;
    login.auth_mode = value_or_empty(file->auth_mode);
    std::optional<NarrowIdTokenClaims> claims;
    if (file->tokens) {
        login.account_id = value_or_empty(file->tokens->account_id);
        if (file->tokens->id_token) claims = read_id_token_claims(*file->tokens->id_token);
    }
    if (!claims) return login;
    login.email = value_or_empty(claims->email);
    if (claims->auth) {
        login.plan_type = value_or_empty(claims->auth->chatgpt_plan_type);
        for (const auto& org : claims->auth->organizations)
            if (org.is_default.value_or(false)) {
                login.organization = value_or_empty(org.title);
                break;
            }
        if (login.account_id.empty()) login.account_id = value_or_empty(claims->auth->chatgpt_account_id);
    }
    return login;
}

// A rate line's limits as a record; a line without a time of its own takes `file_time_ms`, the
// log's last-write time.
std::optional<CodexRateRecord> rate_record_of(const ai_monitor::CodexRateLimits& limits, std::uint64_t file_time_ms) {
    auto primary = limits.primary ? std::optional(codex_rate_window(*limits.primary, "主窗")) : std::nullopt;
    auto secondary = limits.secondary ? std::optional(codex_rate_window(*limits.secondary, "次窗")) : std::nullopt;
    if (!primary) {
        if (!secondary) return std::nullopt;
        primary = std::move(secondary);
        secondary.reset();
    }
    return CodexRateRecord{std::move(*primary), std::move(secondary), limits.time_ms.value_or(file_time_ms),
                           limits.plan_type};
}

// The followed logs' lines are looked at only for their marker texts; parsing checks what it reads.
void take_rate_line(ai_monitor::CodexRateFacts& facts, std::string_view raw) {
    if (!ai_monitor::contains(raw, R"("rate_limits")") || ai_monitor::contains(raw, R"("rate_limits":null)")) return;
    ai_monitor::JsonLine json;
    if (!json.parse(raw)) return;
    if (auto limits = ai_monitor::codex_rate_limits_of(json)) facts.take(std::move(*limits));
}

// Codex writes its rate limits with every token count, so the last ones are near a log's end.
bool rate_found(const ai_monitor::CodexRateFacts& facts) { return facts.any(); }

// The latest rate record of one log; a later line wins a tie.
std::optional<CodexRateRecord> latest_rate_record(const ai_monitor::CodexRateFacts& facts, std::uint64_t file_time_ms) {
    if (!facts.undated) return facts.dated ? rate_record_of(*facts.dated, file_time_ms) : std::nullopt;
    if (!facts.dated) return rate_record_of(*facts.undated, file_time_ms);
    const std::uint64_t dated_ms = *facts.dated->time_ms;
    const bool dated_wins =
        dated_ms > file_time_ms || (dated_ms == file_time_ms && facts.dated_line > facts.undated_line);
    return rate_record_of(dated_wins ? *facts.dated : *facts.undated, file_time_ms);
}

std::string cycle_of(std::uint64_t window_minutes) {
    if (window_minutes < 1'200) return "5h";
    if (window_minutes < 7'200) return "daily";
    return "weekly";
}

QuotaItem current_account_item(const CodexLogin& login, const std::string& account_id,
                               const std::vector<CodexWorkspace>& workspaces,
                               const std::optional<CodexRateRecord>& rate, std::uint64_t window_tokens,
                               std::uint64_t now_ms) {
    QuotaItem item = observed_item(kCodex, kCodex.local, now_ms);
    item.id = account_id.empty() ? std::string(kCodex.id) : fmt::format("{}::{}", kCodex.id, account_id);
    item.account_id = account_id;
    item.is_active = true;
    item.used_window_tokens = window_tokens;
    item.extra_accounts_count = workspaces.empty() ? 0 : static_cast<std::uint32_t>(workspaces.size() - 1);

    const bool titled = !login.organization.empty() && login.organization != "Personal";
    if (login.email.empty()) item.account_label = login.organization;
    else if (titled) item.account_label = fmt::format("{} · {}", login.email, login.organization);
    else item.account_label = login.email;

    if (!rate) {
        item.window_label = "5h 窗";
        item.note = "已识别本地登录态，发起一次对话后自动同步 rate_limits";
    } else {
        item.window_label = rate->primary.label;
        item.secondary_window = rate->secondary;
        item.quota_known = true;
        item.source = "local-live";
        if (rate->primary.reset_at_ms > now_ms) {
            item.remaining_pct = rate->primary.remaining_pct;
            item.reset_at_ms = rate->primary.reset_at_ms;
            item.note = "来自本地会话 rate_limits 实测";
        } else {
            item.remaining_pct = 100;
            item.note = "上轮窗口已重置，下轮对话同步最新数据";
        }
        item.cycle = cycle_of(rate->primary.window_minutes);
        item.last_seen_ms = rate->time_ms;
    }
    item.auto_reset = item.quota_known && item.reset_at_ms != 0;

    const std::string plan = plan_label(rate && !rate->plan_type.empty() ? rate->plan_type : login.plan_type);
    if (!plan.empty()) {
        item.plan = item.window_label.empty() ? plan : fmt::format("{} · {}", plan, item.window_label);
    } else {
        auto own = std::find_if(workspaces.begin(), workspaces.end(),
                                [&](const CodexWorkspace& w) { return w.account_id == account_id; });
        if (own != workspaces.end() && !own->title.empty()) item.plan = own->title;
        else if (!login.auth_mode.empty()) item.plan = login.auth_mode;
        else item.plan = "Codex 本地";
    }
    return item;
}

// The remembered workspaces other than the current one, numbered from 2 in fetch order.
std::vector<QuotaItem> workspace_candidates(std::vector<CodexWorkspace> workspaces, const std::string& account_id) {
    sort_codex_workspaces(workspaces);
    std::vector<QuotaItem> out;
    for (std::size_t k = 0; k < workspaces.size(); ++k) {
        const auto& w = workspaces[k];
        if (w.account_id == account_id) continue;
        QuotaItem item = observed_item(kCodex, kCodex.other, w.fetched_at);
        item.id = fmt::format("{}::{}", kCodex.id, w.account_id);
        item.account_id = w.account_id;
        item.account_label = fmt::format("Codex 历史号 #{} ({})", k + 2, first_chars(w.account_id, 8));
        item.plan = fmt::format("{} · 历史登录", w.title);
        item.window_label = "待切回";
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

std::optional<NarrowCodexAuthFile> read_codex_auth_file(std::string_view text) {
    // Only the members the login is read for are kept; the tokens beside them are dropped unread.
    ToolJsonOptions options;
    options.keep = [](std::size_t depth, std::string_view name) {
        if (depth == 1) return name == "auth_mode" || name == "tokens";
        if (depth == 2) return name == "account_id" || name == "id_token";
        return false;
    };
    auto value = parse_tool_json(text, options);
    if (!value) return std::nullopt;
    return narrow::read<NarrowCodexAuthFile>(*value);
}

std::optional<std::string> decode_base64url(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text) {
        if (c == '+' || c == '/' || c == '=') return std::nullopt;  // not of this alphabet
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (standard.size() % 4 != 0) standard += '=';
    return common::base64_decode(standard);
}

std::optional<NarrowIdTokenClaims> read_id_token_claims(std::string_view id_token) {
    const auto first = id_token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view payload = id_token.substr(first + 1);
    payload = payload.substr(0, payload.find('.'));
    while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
    auto bytes = decode_base64url(payload);
    if (!bytes) return std::nullopt;
    auto value = parse_tool_json(*bytes);
    if (!value) return std::nullopt;
    return narrow::read<NarrowIdTokenClaims>(*value);
}

QuotaWindow codex_rate_window(const ai_monitor::CodexRateWindow& rate, std::string_view fallback_label) {
    QuotaWindow window;
    window.remaining_pct = std::clamp(100.0 - rate.used_percent, 0.0, 100.0);
    window.reset_at_ms = rate.resets_at <= 10'000'000'000ULL ? rate.resets_at * 1000 : rate.resets_at;
    const std::uint64_t minutes = rate.window_minutes;
    window.window_minutes = minutes;
    if (minutes == 0) window.label = fallback_label;
    else if (minutes <= 360) window.label = fmt::format("{}h 窗", std::max<std::uint64_t>(minutes / 60, 1));
    else if (minutes <= 1'500) window.label = "24h 窗";
    else if (minutes < 7'200) window.label = fmt::format("{}h 窗", minutes / 60);
    else window.label = fmt::format("{}天窗", minutes / 1'440);
    return window;
}

void sort_codex_workspaces(std::vector<CodexWorkspace>& workspaces) {
    std::stable_sort(workspaces.begin(), workspaces.end(),
                     [](const CodexWorkspace& a, const CodexWorkspace& b) { return a.fetched_at > b.fetched_at; });
}

std::vector<CodexWorkspace> read_codex_workspaces(const fs::path& database) {
    std::vector<CodexWorkspace> out;
    auto db = common::open_sqlite_readonly(database, kDatabaseWait);
    if (!db) return out;
    auto query =
        common::SqliteQuery::prepare(*db, "SELECT key, value FROM settings WHERE key LIKE 'chatgpt-work-models-v1/%'");
    if (!query) return out;
    while (query->step()) {
        auto key = query->text(0);
        if (!key) continue;
        const auto slash = key->find('/');
        if (slash == std::string::npos) continue;
        CodexWorkspace workspace{key->substr(slash + 1), "ChatGPT", 0};
        if (auto text = query->text(1))
            if (auto value = ai_monitor::parse_log_value(*text)) {
                const json* response = ai_monitor::json_at(*value, "/response");
                if (response != nullptr && response->is_object())
                    if (auto title = ai_monitor::json_string_at(*response, "/title"))
                        workspace.title = std::move(*title);
                workspace.fetched_at = ai_monitor::json_count_at(*value, "/fetchedAt").value_or(0);
            }
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const CodexWorkspace& w) { return w.account_id == workspace.account_id; });
        if (same == out.end()) out.push_back(std::move(workspace));
        else if (workspace.fetched_at > same->fetched_at) *same = std::move(workspace);
    }
    return out;
}

std::optional<CodexRateRecord> newest_codex_rate_record(const fs::path& sessions, std::uint64_t parsed_since_ms) {
    std::vector<TimedPath> logs;
    collect_jsonl_files(sessions, kSessionSearchDepth, logs);
    sort_newest_first(logs);
    if (logs.size() > kRateLogLimit) logs.resize(kRateLogLimit);
    // The token readers parse the logs written since `parsed_since_ms` whole: their rate limits
    // come from that parse, read in the same pass as the tokens and carried on as a log grows.
    std::vector<fs::path> recent;
    for (const auto& [time, log] : logs)
        if (time >= parsed_since_ms) recent.push_back(log);
    const auto parsed = ai_monitor::shared_codex_log_cache().parsed(recent);
    // Older logs are followed here. The newest is looked into on every refresh, while Codex may
    // be writing it. Never destroyed: an overview's thread may still be in it as the process exits.
    static auto& followed = *new LogFollower<ai_monitor::CodexRateFacts>(2 * kRateLogLimit, take_rate_line, rate_found);
    std::size_t next_parsed = 0;
    for (const auto& [time, log] : logs) {
        const auto record = time >= parsed_since_ms
                                ? latest_rate_record(parsed.files[next_parsed++]->settled_rates, time)
                                : latest_rate_record(followed.get(log), time);
        if (record) return record;
    }
    return std::nullopt;
}

DiscoveredAccounts read_codex_account(const DiscoveryInput& input) {
    const auto dir = ai_monitor::codex_home(input.home);
    if (!dir) return {};
    const CodexLogin login = read_login(*dir / "auth.json");
    const std::vector<CodexWorkspace> workspaces = read_codex_workspaces(*dir / ".codex-global-state.sqlite");
    // The logs of today and of the window are parsed for their tokens anyway.
    const std::uint64_t window_start = rolling_window_start(input.now_ms);
    const std::optional<CodexRateRecord> rate =
        newest_codex_rate_record(*dir / "sessions", std::min(input.since_ms, window_start));
    // The window's tokens by the daily totals' rules: each response once, however many lines
    // and events repeat its usage.
    const std::uint64_t window_tokens =
        ai_monitor::read_codex_usage(input.home, {window_start, input.now_ms}).usage.total_tokens;

    std::string account_id = login.account_id;
    if (account_id.empty() && !workspaces.empty()) account_id = workspaces.front().account_id;
    if (account_id.empty() && !rate && workspaces.empty()) return {};

    DiscoveredAccounts found;
    found.shown.push_back(current_account_item(login, account_id, workspaces, rate, window_tokens, input.now_ms));
    found.candidates = workspace_candidates(workspaces, account_id);
    return found;
}

}  // namespace mizzlet::ai_quota
