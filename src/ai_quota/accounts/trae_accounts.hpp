// Trae's editions installed here, with their entitlement level and a short form of the
// signed-in identity. Their storage keeps credentials beside these: those values are never
// read into a document of ours.
//   files:   <app data>/Trae CN/User/globalStorage/storage.json, then the same under "Trae"
//            ("iCubeServerData://icube.cloudide" and the names of "iCubeAuthInfo://icube-dc:*")
//   reader:  discover_trae
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ai_quota/accounts/account_reader.hpp"

namespace mizzlet::ai_quota {

struct TraeStorage {
    std::string plan;   // the entitlement level, or "已登录"
    std::string label;  // "ID " and 8 characters of the identity, or "Trae 本地登录"
};

// Nothing when the file is missing, unreadable or not JSON.
std::optional<TraeStorage> read_trae_storage(const std::filesystem::path& file);

// One candidate per edition found, Trae CN first.
DiscoveredAccounts discover_trae(const DiscoveryInput& input);

}  // namespace mizzlet::ai_quota
