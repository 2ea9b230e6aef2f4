// Kiro, when installed: how the user signed in and how many identities it keeps. The login
// cache also holds access tokens; only the three members below are read.
//   files:   .aws/sso/cache/kiro-auth-token.json, .kiro, .kiro/identities/*
//   records: NarrowKiroAuthMeta
//   reader:  discover_kiro
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai_quota/accounts/account_reader.hpp"

namespace mizzlet::ai_quota {

struct NarrowKiroAuthMeta {
    std::optional<std::string> provider;
    std::optional<std::string> auth_method;  // "authMethod", also "auth_method"
    std::optional<std::string> region;
};

std::optional<NarrowKiroAuthMeta> read_kiro_auth_meta(std::string_view text);

// One candidate when Kiro is installed.
DiscoveredAccounts discover_kiro(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
