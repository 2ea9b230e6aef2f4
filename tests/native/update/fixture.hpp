// What the updater's tests share: test host names served on loopback, a signing key made by
// Debian's minisign, and updater settings that reach only those.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "https_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "update/updater.hpp"

namespace mizzlet::update_test {

inline constexpr char kOfficialHost[] = "dl.mizzlet.test";
inline constexpr char kCodeHost[] = "code.mizzlet.test";
inline constexpr char kRepository[] = "https://code.mizzlet.test/osmir/mizzlet";
inline constexpr char kProxy1[] = "https://mirror1.mizzlet.test/";
inline constexpr char kProxy2[] = "https://mirror2.mizzlet.test/";

inline update::UpdateAddresses test_addresses() { return {kOfficialHost, kCodeHost, kRepository, {kProxy1, kProxy2}}; }

inline std::vector<std::string> test_hosts() {
    return {kOfficialHost, kCodeHost, "mirror1.mizzlet.test", "mirror2.mizzlet.test", "env-mirror.mizzlet.test"};
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A key pair made by minisign; signs files as minisign does, prehashed or in the legacy form.
class MinisignKeys {
public:
    explicit MinisignKeys(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir);
        auto made = run({"/usr/bin/minisign", "-G", "-f", "-W", "-p", (dir / "key.pub").string(), "-s",
                         (dir / "key.sec").string()});
        EXPECT_EQ(made.exit_code, 0) << made.err;
    }
    // The key file's text, and the form the configuration carries (its base64).
    std::string public_key_file() const { return read_text(dir_ / "key.pub"); }

    // The signature file's text for `bytes`.
    std::string sign(const std::string& bytes, bool legacy = false, const std::string& trusted_comment = "") const {
        const auto file = dir_ / "message";
        const auto sig = dir_ / "message.minisig";
        write_text(file, bytes);
        std::vector<std::string> args = {"/usr/bin/minisign", "-S", "-s",        (dir_ / "key.sec").string(), "-m",
                                         file.string(),       "-x", sig.string()};
        if (legacy) args.push_back("-l");
        if (!trusted_comment.empty()) args.insert(args.end(), {"-t", trusted_comment});
        auto signed_ = run(args);
        EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
        return read_text(sig);
    }

private:
    static test_support::ProcessResult run(const std::vector<std::string>& args) {
        return test_support::run_process(args, "");
    }
    std::filesystem::path dir_;
};

// A server for every test host, with its certificate as curl's only trust anchor.
struct LoopbackSite {
    explicit LoopbackSite(const std::filesystem::path& dir, HttpsServer::Handler handler)
        : certificate(make_test_certificate(dir, test_hosts())), server(certificate, std::move(handler)) {}

    // Every https host reaches this server.
    update::HttpSettings http() const { return http_to(server.port()); }
    update::HttpSettings http_to(std::uint16_t port) const {
        update::HttpSettings settings;
        settings.ca_file = certificate.cert_file.string();
        settings.connect_to = {":443:127.0.0.1:" + std::to_string(port)};
        settings.environment_proxy = false;
        return settings;
    }

    TestCertificate certificate;
    HttpsServer server;
};

// Settings for an updater that runs version 1.6.12, reaches only the loopback site and keeps
// its files in `dir`; the program's folder, "bin", exists there as a running program's does.
inline update::UpdaterSettings test_settings(const std::filesystem::path& dir, const update::HttpSettings& http,
                                             const std::string& public_key) {
    update::UpdaterSettings s;
    s.addresses = test_addresses();
    s.public_key = public_key;
    s.running_version = *common::parse_semver("1.6.12");
    std::filesystem::create_directories(dir / "bin");
    s.install_target.executable = dir / "bin" / "mizzlet";
    s.install_target.companions = {dir / "bin" / "libmizzlet-desktop.so"};
    s.install_target.max_file_bytes = 1 << 20;
    s.download_dir = dir / "updates";
    s.http = http;
    // A route that answers is waited for as long as a loaded machine needs; a test of a stalled
    // route shortens these itself (stall_deadlines).
    s.official_timeout = std::chrono::seconds(60);
    s.route_timeout = std::chrono::seconds(60);
    s.download_timeout = std::chrono::milliseconds(5000);
    s.max_manifest_bytes = 64 << 10;
    s.max_package_bytes = 1 << 20;
    return s;
}

// The deadlines of routes that stall in a test: one that answers is not asked under them.
inline constexpr std::chrono::milliseconds kStallDeadline{400};

inline std::string manifest_json(const std::string& version, const std::string& url, const std::string& signature,
                                 const std::string& notes = "Fixes") {
    nlohmann::json m = {{"version", version}, {"notes", notes}, {"pub_date", "2025-01-01T00:00:00Z"}};
    m["platforms"]["linux-x86_64"] = {{"url", url}, {"signature", signature}};
    return m.dump();
}

}  // namespace mizzlet::update_test
