// The update plug-in's settings: where manifests are fetched and which key signs releases.
#pragma once

#include <string>
#include <vector>

namespace mizzlet::config {

struct UpdateSettings {
    std::vector<std::string> endpoints;  // four manifest addresses, tried in this order
    std::string pubkey;                  // base64 of a minisign public-key file (152 characters)
    std::string windows_install_mode;    // "passive"
};

const UpdateSettings& update_settings();

}  // namespace mizzlet::config
