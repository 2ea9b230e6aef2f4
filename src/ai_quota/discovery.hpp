// Account discovery: the accounts other AI tools leave on this machine, as quota items.
//
// Discovery is a list of steps run in order over two lists that they build together: the
// accounts to show on the board and the candidates the board offers to add. A step reads one
// tool's files (or reconciles what earlier steps found) and may look at what is already in the
// lists. Steps never fail: what cannot be read contributes nothing.
//
// The first step reads magpie's quota file, Codex, Antigravity, Claude Code and Cursor, fits
// the local Codex and Antigravity accounts into the imported ones (the file's figures are
// fresher, the local reading knows which account is current) and lands everything. The later
// steps only offer candidates, and the readers of tools already on the lists do not run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai_quota/accounts/account_reader.hpp"
#include "ai_quota/records.hpp"

namespace mizzlet::ai_quota {

using DiscoveryStep = std::function<void(const DiscoveryInput&, DiscoveredAccounts&)>;

// One reader per tool; tests give their own.
struct AccountReaders {
    AccountReader imported;     // magpie's quota file
    AccountReader codex;        // at most one shown (its first counts) and candidates
    AccountReader antigravity;  // at most one shown and candidates
    AccountReader claude;       // one item, shown or candidate
    AccountReader cursor;       // at most one shown
    AccountReader workbuddy;    // candidates, as are the ones below
    AccountReader trae;
    AccountReader kiro;
    AccountReader copilot;
    AccountReader doubao;
};

// The readers of this machine's tools.
AccountReaders local_account_readers();

// The steps over a set of readers, in the order they run.
std::vector<DiscoveryStep> discovery_steps_for(AccountReaders readers);

// The steps over local_account_readers().
std::span<const DiscoveryStep> discovery_steps();

// Runs the steps over empty lists.
DiscoveredAccounts run_discovery(std::span<const DiscoveryStep> steps, const DiscoveryInput& input);

// The machine's accounts: run_discovery over discovery_steps().
DiscoveredAccounts discover_local_accounts(const std::filesystem::path& home, std::uint64_t since_ms,
                                           std::uint64_t now_ms);

// What the first readers found, before they are fitted together.
struct FirstReadings {
    DiscoveredAccounts imported;
    DiscoveredAccounts codex;
    DiscoveredAccounts antigravity;
    DiscoveredAccounts claude;
    DiscoveredAccounts cursor;
};

// The lists the first readers make: the local Codex account (unless an imported one took its
// figures), the local Antigravity account (likewise), the imported accounts, Claude Code and
// Cursor shown; the set-aside imported Antigravity accounts, the imported candidates not shown
// already, the other Codex workspaces (unless the file already shows Codex), the other Google
// accounts and an idle Claude Code offered.
DiscoveredAccounts land_first_readings(FirstReadings readings, std::uint64_t now_ms);

// Imported Codex accounts with the local account's label key take its live figures; true when
// any did (the local account is then not shown on its own).
bool reconcile_codex(std::vector<QuotaItem>& imported_shown, const std::optional<QuotaItem>& local,
                     std::uint64_t now_ms);

// Takes the imported Antigravity accounts out of `imported_shown`, marks those that are the
// local account and puts back at the end those that stay shown; `set_aside` gets the others.
// True when the local account matched one.
bool reconcile_antigravity(std::vector<QuotaItem>& imported_shown, const std::optional<QuotaItem>& local,
                           std::uint64_t now_ms, std::vector<QuotaItem>& set_aside);

// A copy of the next item from `position` on whose provider is exactly "antigravity", with
// `position` moved past it; nothing at the end of the list.
std::optional<QuotaItem> next_antigravity_item(std::span<const QuotaItem> items, std::size_t& position);

// The part of a label before its first middle dot (U+00B7), trimmed and lower-cased:
// "Work · Pro" and " work" both give "work".
std::string label_key(std::string_view label);

}  // namespace mizzlet::ai_quota
