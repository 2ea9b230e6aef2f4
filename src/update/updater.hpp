// The updater service: reads a route's manifest, downloads and verifies a package, and puts it
// in place. Its settings and its two seams (the install step and the diagnostic log) form a
// managed state.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/semver.hpp"
#include "config/app_context.hpp"
#include "update/addresses.hpp"
#include "update/failure.hpp"
#include "update/http_client.hpp"
#include "update/manifest.hpp"
#include "update/package.hpp"

namespace mizzlet::update {

struct UpdaterSettings {
    UpdateAddresses addresses;
    std::string public_key;  // minisign key, as the configuration carries it
    common::SemVer running_version;
    InstallTarget install_target;
    std::filesystem::path download_dir;  // packages land here before they are checked
    HttpSettings http;
    std::chrono::milliseconds official_timeout{3000};  // the maker's own host answers fast or not at all
    std::chrono::milliseconds route_timeout{6000};
    std::chrono::milliseconds download_timeout{90000};
    std::uint64_t max_manifest_bytes = std::uint64_t(1) << 20;
    std::uint64_t max_package_bytes = std::uint64_t(256) << 20;
};

// The program's own: the configured key and version, this executable and the desktop module
// it loads (beside it, or in the installed tree's library folder), the data folder's "updates" (else the temporary
// folder's "mizzlet-updates").
UpdaterSettings default_updater_settings(const config::AppContext& context,
                                         const std::optional<std::filesystem::path>& app_data_dir);

// The install step: checks the package's signature again, then install_package.
common::Result<void> install_verified_package(const UpdaterSettings& settings, const Update& update,
                                              const std::filesystem::path& package);

void log_to_stderr(const std::string& line);

struct Updater {
    UpdaterSettings settings;
    // Tests put fakes in these two.
    std::function<common::Result<void>(const UpdaterSettings&, const Update&, const std::filesystem::path& package)>
        install = install_verified_package;
    std::function<void(const std::string& line)> log = log_to_stderr;  // one diagnostic line
};

// Reads the manifest at `url` (https only): the update it offers over the running version, or
// nothing when it offers none.
std::expected<std::optional<Update>, UpdateFailure> check_manifest(const Updater& updater, const std::string& url,
                                                                   std::chrono::milliseconds timeout);

struct DownloadObserver {
    ChunkObserver on_chunk;           // every piece received
    std::function<void()> on_finish;  // all bytes received, before the signature check
};

// Downloads the package from `url` into the download folder and checks its signature; the
// verified package's path. A package that fails its check is removed.
std::expected<std::filesystem::path, UpdateFailure> download_update(const Updater& updater, const Update& update,
                                                                    const std::string& url,
                                                                    const DownloadObserver& observer);

}  // namespace mizzlet::update
