#include "ai_quota/accounts/antigravity_accounts.hpp"

#include <algorithm>
#include <array>

#include "ai_monitor/readers/brain_transcripts.hpp"
#include "ai_quota/accounts/discovery_files.hpp"
#include "ai_quota/rules.hpp"
#include "ai_quota/tool_json.hpp"
#include "common/files.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace fs = std::filesystem;

namespace narrow {

template <>
struct Schema<NarrowGoogleAccounts> {
    static constexpr std::array fields{
        field<Optional<Text>, &NarrowGoogleAccounts::active>("active"),
        field<List<Text>, &NarrowGoogleAccounts::old>("old"),
    };
};

}  // namespace narrow

namespace {

using ai_monitor::kAntigravity;
constexpr std::string_view kLastLogin = "agy.onboarding.lastLoginUsername";
constexpr std::size_t kStateFileMaxBytes = std::size_t(16) << 20;


std::string last_login_name(const fs::path& home) {
    auto file = app_data_dir(home, std::string(kAntigravity.app_folder()) + "/app_storage.json");
    if (!file) return "";
    ToolJsonOptions options;
    options.repeated = RepeatedKeys::LaterWins;
    options.keep = [](std::size_t depth, std::string_view name) { return depth != 1 || name == kLastLogin; };
    auto value = read_tool_json(*file, options);
    if (!value || !value->is_object()) return "";
    auto it = value->find(std::string(kLastLogin));
    if (it == value->end() || !it->is_string()) return "";
    return trimmed(it->get_ref<const std::string&>());
}

// Lines of the state file that begin, after leading blanks, with "uids:".
std::size_t uid_lines(const fs::path& state_file) {
    auto text = common::read_file(state_file, kStateFileMaxBytes);
    if (!text) return 0;
    std::size_t count = 0;
    for (std::string_view line : split_lines(*text)) {
        line.remove_prefix(std::min(line.find_first_not_of(" \t\r\f\v"), line.size()));
        if (line.starts_with("uids:")) ++count;
    }
    return count;
}

}  // namespace

std::optional<NarrowGoogleAccounts> read_google_accounts(std::string_view text) {
    auto value = parse_tool_json(text);
    if (!value) return std::nullopt;
    return narrow::read<NarrowGoogleAccounts>(*value);
}

DiscoveredAccounts discover_antigravity(const DiscoveryInput& input) {
    const fs::path gemini = input.home / ".gemini";
    const fs::path tool_dir = input.home / kAntigravity.home_folder();
    std::string user = last_login_name(input.home);

    std::optional<NarrowGoogleAccounts> google;
    if (auto text = common::read_file(gemini / "google_accounts.json", std::size_t(1) << 20))
        google = read_google_accounts(*text);
    if (user.empty() && google && google->active) user = trimmed(*google->active);
    std::vector<std::string> others;
    if (google)
        for (const auto& entry : google->old) {
            std::string account = trimmed(entry);
            if (!account.empty() && account != user && std::find(others.begin(), others.end(), account) == others.end())
                others.push_back(std::move(account));
        }

    const std::size_t uids = uid_lines(tool_dir / "antigravity_state.pbtxt");
    std::error_code ec;
    if (!fs::is_directory(tool_dir, ec) && uids == 0 && user.empty()) return {};

    // The planner's tokens since the window opened, as the daily totals count them.
    const std::uint64_t window_start = rolling_window_start(input.now_ms);
    const auto reading = ai_monitor::read_brain_transcripts(kAntigravity.id, kAntigravity.name, {tool_dir / "brain"},
                                                            window_start, nullptr);
    std::uint64_t earliest = 0;
    for (const auto& turn : reading.turns)
        if (earliest == 0 || turn.end_ms < earliest) earliest = turn.end_ms;

    QuotaItem local = observed_item(kAntigravity, kAntigravity.local, input.now_ms);
    local.id = "antigravity";
    local.account_id = user.empty() ? "local" : user;
    local.account_label = user.empty() ? "Antigravity 本地会话" : user;
    local.plan = "本地会话观测";
    local.used_window_tokens = reading.usage.total_tokens;
    local.window_label = local.used_window_tokens > 0 ? "5h 滚动窗" : "纯本地观测";
    local.reset_at_ms = reading.turns.empty() ? 0 : saturating_add(earliest, kRollingWindowMs);
    local.extra_accounts_count = static_cast<std::uint32_t>(std::max(others.size(), uids > 0 ? uids - 1 : 0));
    local.is_active = true;

    DiscoveredAccounts found;
    if (local.used_window_tokens > 0 || !user.empty()) found.shown.push_back(std::move(local));
    else found.candidates.push_back(std::move(local));
    for (const auto& account : others) {
        QuotaItem item = observed_item(kAntigravity, kAntigravity.other, input.now_ms);
        item.id = "antigravity::" + account;
        item.account_id = account;
        item.account_label = account;
        item.plan = "历史 Google 账号";
        item.window_label = "历史账号";
        found.candidates.push_back(std::move(item));
    }
    return found;
}

}  // namespace mizzlet::ai_quota
