// Account discovery: the accounts other AI tools leave on this machine, as quota items.
//
// Discovery is a list of steps run in order over two lists that they build together: the
// accounts to show on the board and the candidates the board offers to add. A step reads one
// tool's files (or reconciles what earlier steps found) and may look at what is already in the
// lists. Steps never fail: what cannot be read contributes nothing. No tool reader is part of
// the list yet, so discovery finds no accounts, as on a machine without any of the tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai_quota/records.hpp"

namespace mizzlet::ai_quota {

struct DiscoveredAccounts {
    std::vector<QuotaItem> shown;
    std::vector<QuotaItem> candidates;
};

struct DiscoveryInput {
    std::filesystem::path home;
    std::uint64_t since_ms = 0;  // start of the local day
    std::uint64_t now_ms = 0;
};

using DiscoveryStep = std::function<void(const DiscoveryInput&, DiscoveredAccounts&)>;

// The steps, in the order they run.
std::span<const DiscoveryStep> discovery_steps();

// Runs the steps over empty lists.
DiscoveredAccounts run_discovery(std::span<const DiscoveryStep> steps, const DiscoveryInput& input);

// The machine's accounts: run_discovery over discovery_steps().
DiscoveredAccounts discover_local_accounts(const std::filesystem::path& home, std::uint64_t since_ms,
                                           std::uint64_t now_ms);

// The part of a label before its first middle dot (U+00B7), trimmed and lower-cased:
// "Work · Pro" and " work" both give "work".
std::string label_key(std::string_view label);

}  // namespace mizzlet::ai_quota
