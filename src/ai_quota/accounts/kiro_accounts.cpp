#include "ai_quota/accounts/kiro_accounts.hpp"

#include <array>

#include "ai_quota/tool_json.hpp"
#include "common/files.hpp"

namespace mizzlet::ai_quota {

namespace fs = std::filesystem;

namespace narrow {

template <>
struct Schema<NarrowKiroAuthMeta> {
    static constexpr std::array fields{
        field<Optional<Text>, &NarrowKiroAuthMeta::provider>("provider"),
        field<Optional<Text>, &NarrowKiroAuthMeta::auth_method>("authMethod", "auth_method"),
        field<Optional<Text>, &NarrowKiroAuthMeta::region>("region"),
    };
};

}  // namespace narrow

namespace {

using ai_monitor::kKiro;

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

// Folders among the entries of a folder; 0 when it cannot be listed.
std::size_t folder_count(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) ++count;
    }
    return count;
}

}  // namespace

std::optional<NarrowKiroAuthMeta> read_kiro_auth_meta(std::string_view text) {
    ToolJsonOptions options;
    options.keep = [](std::size_t depth, std::string_view name) {
        return depth == 1 && (name == "provider" || name == "authMethod" || name == "auth_method" || name == "region");
    };
    auto value = parse_tool_json(text, options);
    if (!value) return std::nullopt;
    return narrow::read<NarrowKiroAuthMeta>(*value);
}

DiscoveredAccounts discover_kiro(const DiscoveryInput& input) {
    const fs::path cache = input.home / ".aws" / "sso" / "cache" / "kiro-auth-token.json";
    const fs::path kiro = input.home / kKiro.home_folder();
    std::error_code ec;
    if (!fs::is_regular_file(cache, ec) && !fs::is_directory(kiro, ec)) return {};

    NarrowKiroAuthMeta meta;
    if (auto text = common::read_file(cache, std::size_t(1) << 20))
        if (auto read = read_kiro_auth_meta(*text)) meta = std::move(*read);
    const std::size_t identities = folder_count(kiro / "identities");

    QuotaItem item = observed_item(kKiro, kKiro.local, input.now_ms);
    item.id = kKiro.id;
    item.account_id = kKiro.id;
    if (filled(meta.provider))
        item.account_label = filled(meta.auth_method) ? *meta.provider + " · " + *meta.auth_method : *meta.provider;
    else item.account_label = "Kiro 本地";
    item.plan = filled(meta.region) ? "AWS " + *meta.region : "已安装";
    item.window_label = "纯本地观测";
    item.extra_accounts_count = identities > 0 ? static_cast<std::uint32_t>(identities - 1) : 0;
    item.is_active = true;
    return one_account(std::move(item), false);
}

}  // namespace mizzlet::ai_quota
