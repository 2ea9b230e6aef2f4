// The accounts of magpie's quota file as quota items, with the provider catalogue that names
// and colours them. The file's figures are the freshest a machine has for most providers, so
// discovery reads it first and fits the locally found accounts into it.
//   files:   .config/magpie/quotas.json (magpie_quota_file)
//   reader:  provider_catalogue
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ai_quota/accounts/account_reader.hpp"
#include "ai_quota/accounts/magpie_quota_file.hpp"

namespace mizzlet::ai_quota {

struct ProviderCatalogueEntry {
    std::string provider;  // the board's provider word
    std::string display_name;
    std::string color;
    bool candidate = false;  // offered rather than shown
};

// By the provider word trimmed and lower-cased; a word the catalogue does not know keeps its
// own text (lower-cased as the provider, as written as the name) and is offered.
ProviderCatalogueEntry catalogue_entry(std::string_view provider_text);

// What the board says a provider is good at.
std::string provider_strengths(std::string_view provider);

// The items of the file's entries (already read) at now.
DiscoveredAccounts magpie_items(const MagpieEntries& entries, std::uint64_t now_ms);

// The file below the home folder: shown and candidate items in the order of the file's keys;
// nothing when it is missing or unreadable.
DiscoveredAccounts provider_catalogue(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
