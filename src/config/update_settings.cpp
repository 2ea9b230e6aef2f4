#include "config/update_settings.hpp"

namespace mizzlet::config {

namespace {

constexpr char kReleaseManifest[] = "https://github.com/osmir/mizzlet/releases/latest/download/latest.json";

}  // namespace

const UpdateSettings& update_settings() {
    static const UpdateSettings settings{
        {
            "https://dl.mizzlet.app/latest/latest.json",
            std::string("https://mirror1.mizzlet.app/") + kReleaseManifest,
            std::string("https://mirror2.mizzlet.app/") + kReleaseManifest,
            kReleaseManifest,
        },
        // Release signing key 01F7AAFC47999EC0 (public half).
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDFGN0FBRkM0Nzk5OUVDMApSV1RBbnBsSC9LcjNBVERtaHJh"
        "dXVWL0lORGdmN0NJQzlsNjYzZEF5UmQ4d1ZXL0R6cTJoL2liYQo=",
        "passive",
    };
    return settings;
}

}  // namespace mizzlet::config
