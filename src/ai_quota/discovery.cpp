#include "ai_quota/discovery.hpp"

#include "common/text.hpp"

namespace mizzlet::ai_quota {

std::span<const DiscoveryStep> discovery_steps() {
    static const std::vector<DiscoveryStep> steps;
    return steps;
}

DiscoveredAccounts run_discovery(std::span<const DiscoveryStep> steps, const DiscoveryInput& input) {
    DiscoveredAccounts found;
    for (const auto& step : steps) step(input, found);
    return found;
}

DiscoveredAccounts discover_local_accounts(const std::filesystem::path& home, std::uint64_t since_ms,
                                           std::uint64_t now_ms) {
    return run_discovery(discovery_steps(), DiscoveryInput{home, since_ms, now_ms});
}

std::string label_key(std::string_view label) {
    if (!common::is_valid_utf8(label)) return std::string(label);
    auto dot = label.find("\u00B7");
    return common::to_lower_utf8(common::trim_unicode(label.substr(0, dot)));
}

}  // namespace mizzlet::ai_quota
