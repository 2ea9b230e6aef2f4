#include "update/updater.hpp"

#include <cstdio>
#include <system_error>

#include "common/process.hpp"
#include "common/program_files.hpp"
#include "update/minisign.hpp"
#include "update/url.hpp"

namespace mizzlet::update {

namespace {

constexpr char kPackageName[] = "mizzlet-update.package";

std::unexpected<UpdateFailure> other(std::string text) {
    return std::unexpected(UpdateFailure{UpdateFailure::Kind::Other, std::move(text)});
}

// Every address we fetch from is https: a route's, a redirect's, a package's.
bool https_url(const std::string& url) {
    auto parts = parse_url(url);
    return parts && parts->scheme == "https" && !has_unsafe_byte(url);
}

}  // namespace

UpdaterSettings default_updater_settings(const config::AppContext& context,
                                         const std::optional<std::filesystem::path>& app_data_dir) {
    UpdaterSettings settings;
    settings.addresses = default_update_addresses();
    settings.public_key = context.updater.pubkey;
    settings.running_version = context.package.version;
    settings.install_target.executable = common::executable_path().value_or("/proc/self/exe");
    settings.install_target.companions = {common::desktop_module_path(settings.install_target.executable)};
    settings.install_target.max_file_bytes = settings.max_package_bytes;
    settings.download_dir =
        app_data_dir ? *app_data_dir / "updates" : std::filesystem::temp_directory_path() / "mizzlet-updates";
    settings.http.user_agent = context.identity.product_name + "/" + context.identity.version;
    return settings;
}

common::Result<void> install_verified_package(const UpdaterSettings& settings, const Update& update,
                                              const std::filesystem::path& package) {
    if (auto verified =
            verify_minisign_file(package, update.signature, settings.public_key, settings.max_package_bytes);
        !verified)
        return verified;
    return install_package(package, settings.install_target);
}

void log_to_stderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::expected<std::optional<Update>, UpdateFailure> check_manifest(const Updater& updater, const std::string& url,
                                                                   std::chrono::milliseconds timeout) {
    if (!https_url(url)) return other("update endpoints must use https: " + url);
    auto text =
        http_get(updater.settings.http, {url, timeout, updater.settings.max_manifest_bytes, "application/json"});
    if (!text) return std::unexpected(text.error());
    return read_manifest(*text, updater.settings.running_version);
}

std::expected<std::filesystem::path, UpdateFailure> download_update(const Updater& updater, const Update& update,
                                                                    const std::string& url,
                                                                    const DownloadObserver& observer) {
    const UpdaterSettings& s = updater.settings;
    if (!https_url(url)) return other("update packages must come over https: " + url);
    std::error_code ec;
    std::filesystem::create_directories(s.download_dir, ec);
    if (ec) return other("cannot create the download folder: " + ec.message());
    const std::filesystem::path package = s.download_dir / kPackageName;
    HttpRequest request{url, s.download_timeout, s.max_package_bytes, "application/octet-stream"};
    if (auto done = http_download(s.http, request, package, observer.on_chunk); !done)
        return std::unexpected(done.error());
    if (observer.on_finish) observer.on_finish();
    if (auto verified = verify_minisign_file(package, update.signature, s.public_key, s.max_package_bytes); !verified) {
        std::filesystem::remove(package, ec);
        return other(verified.error());
    }
    return package;
}

}  // namespace mizzlet::update
