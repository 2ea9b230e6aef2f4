// Where updates come from and which of our pages a link may open. These are deployment values:
// the program carries its own, and tests point them at hosts served on loopback.
#pragma once

#include <array>
#include <string>

namespace mizzlet::update {

struct UpdateAddresses {
    std::string official_host;           // the maker's download host, e.g. "dl.mizzlet.app"
    std::string code_host;               // the code-hosting site's host, e.g. "github.com"
    std::string repository;              // the product repository page, "https://<code host>/<owner>/<name>"
    std::array<std::string, 2> proxies;  // download proxies in front of code-hosting URLs, each ending in "/"

    std::string official_manifest_url() const;    // https://<official host>/latest/latest.json
    std::string official_release_prefix() const;  // https://<official host>/releases/
    std::string code_prefix() const;              // https://<code host>/
    std::string release_manifest_url() const;     // <repository>/releases/latest/download/latest.json
    std::string release_download_base() const;    // <repository>/releases/download/
    std::string download_page() const;            // <repository>/releases, for updates by hand
};

struct LinkAddresses {
    std::string repository;          // the product repository page
    std::string earlier_repository;  // the earlier product's repository page
    std::string pages_root;          // the product's project pages, without a final "/"
    std::string product_domain;      // the host of the product's own site

    std::string workshop_page() const;  // <pages root>/workshop.html
};

// The program's own values. The manifest addresses agree with the configuration's updater
// endpoints (a test holds them together); the check builds its routes from these.
UpdateAddresses default_update_addresses();
LinkAddresses default_link_addresses();

}  // namespace mizzlet::update
