#include "update/addresses.hpp"

namespace mizzlet::update {

std::string UpdateAddresses::official_manifest_url() const {
    return "https://" + official_host + "/latest/latest.json";
}
std::string UpdateAddresses::official_release_prefix() const { return "https://" + official_host + "/releases/"; }
std::string UpdateAddresses::code_prefix() const { return "https://" + code_host + "/"; }
std::string UpdateAddresses::release_manifest_url() const {
    return repository + "/releases/latest/download/latest.json";
}
std::string UpdateAddresses::release_download_base() const { return repository + "/releases/download/"; }
std::string UpdateAddresses::download_page() const { return repository + "/releases"; }

std::string LinkAddresses::workshop_page() const { return pages_root + "/workshop.html"; }

UpdateAddresses default_update_addresses() {
    return {"dl.mizzlet.app",
            "github.com",
            "https://github.com/osmir/mizzlet",
            {"https://mirror1.mizzlet.app/", "https://mirror2.mizzlet.app/"}};
}

LinkAddresses default_link_addresses() {
    return {"https://github.com/osmir/mizzlet", "https://github.com/osmir/tovrin", "https://osmir.github.io/mizzlet",
            "mizzlet.app"};
}

}  // namespace mizzlet::update
