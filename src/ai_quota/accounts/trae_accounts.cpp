#include "ai_quota/accounts/trae_accounts.hpp"

#include <algorithm>

#include "ai_monitor/usage/json_lookup.hpp"
#include "ai_quota/accounts/discovery_files.hpp"
#include "ai_quota/tool_json.hpp"
#include "common/text.hpp"

namespace mizzlet::ai_quota {

namespace {

constexpr std::string_view kServerData = "iCubeServerData://icube.cloudide";
constexpr std::string_view kAuthPrefix = "iCubeAuthInfo://icube-dc:";  // 25 bytes

using ai_monitor::kTrae;

// The editions in the order of the profile's app folders.
struct TraeEdition {
    std::string_view folder;
    std::string_view id;
    std::string_view name;
};
constexpr TraeEdition kEditions[] = {
    {kTrae.app_folders[0], "trae-cn", "Trae CN"},
    {kTrae.app_folders[1], kTrae.id, kTrae.name},
};

std::string entitlement_of(const nlohmann::json& root) {
    if (!root.is_object()) return "";
    auto data = root.find(std::string(kServerData));
    if (data == root.end()) return "";
    std::optional<nlohmann::json> server;
    if (data->is_string()) server = parse_tool_json(data->get_ref<const std::string&>(), {RepeatedKeys::LaterWins, {}});
    else if (data->is_object()) server = *data;
    if (!server) return "";
    const nlohmann::json* info = ai_monitor::json_at(*server, "/entitlementInfo");
    if (info == nullptr || !info->is_object()) return "";
    auto level = ai_monitor::json_string_at(*info, "/identityStr");
    return level ? std::string(common::trim_unicode(*level)) : "";
}

}  // namespace

std::optional<TraeStorage> read_trae_storage(const std::filesystem::path& file) {
    // The identities' keys are noted by name and their values dropped unread.
    std::vector<std::string> identities;
    ToolJsonOptions options;
    options.repeated = RepeatedKeys::LaterWins;
    options.keep = [&](std::size_t depth, std::string_view name) {
        if (depth != 1) return true;
        if (name.starts_with(kAuthPrefix) && name.size() > kAuthPrefix.size())
            identities.emplace_back(name.substr(kAuthPrefix.size()));
        return name == kServerData;
    };
    auto root = read_tool_json(file, options);
    if (!root) return std::nullopt;
    TraeStorage storage;
    storage.plan = entitlement_of(*root);
    if (storage.plan.empty()) storage.plan = "已登录";
    // Members are gone through in byte order of their names; a list at the top has none.
    if (root->is_object() && !identities.empty())
        storage.label = "ID " + first_chars(*std::min_element(identities.begin(), identities.end()), 8);
    else storage.label = "Trae 本地登录";
    return storage;
}

DiscoveredAccounts discover_trae(const DiscoveryInput& input) {
    DiscoveredAccounts found;
    for (const auto& edition : kEditions) {
        auto file = app_data_dir(input.home, std::string(edition.folder) + "/User/globalStorage/storage.json");
        if (!file) continue;
        auto storage = read_trae_storage(*file);
        if (!storage) continue;
        QuotaItem item = observed_item(kTrae, kTrae.local, input.now_ms);
        item.id = edition.id;
        item.account_id = edition.id;
        item.account_label = std::move(storage->label);
        item.name = edition.name;
        item.plan = std::move(storage->plan);
        item.window_label = "纯本地观测";
        item.is_active = true;
        found.candidates.push_back(std::move(item));
    }
    return found;
}

}  // namespace mizzlet::ai_quota
