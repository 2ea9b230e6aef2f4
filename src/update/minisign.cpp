#include "update/minisign.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <sodium.h>
#include <unistd.h>

#include "common/base64.hpp"
#include "common/files.hpp"

namespace mizzlet::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The text's lines without their "\n" or "\r\n"; a final line break adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

template <std::size_t N>
std::optional<std::array<unsigned char, N>> decode_exact(std::string_view base64) {
    auto bytes = common::base64_decode(base64);
    if (!bytes || bytes->size() != N) return std::nullopt;
    std::array<unsigned char, N> out{};
    std::memcpy(out.data(), bytes->data(), N);
    return out;
}

common::Result<MinisignKey> key_from_line(std::string_view line) {
    auto raw = decode_exact<42>(line);
    if (!raw || (*raw)[0] != 'E' || (*raw)[1] != 'd') return refuse("invalid minisign public key");
    MinisignKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
    return key;
}

bool verify_detached(const unsigned char* sig, const unsigned char* message, std::size_t length,
                     const MinisignKey& key) {
    return crypto_sign_verify_detached(sig, message, length, key.public_key.data()) == 0;
}

// The global signature covers the file's signature followed by the trusted comment.
common::Result<void> verify_global(const MinisignSignature& signature, const MinisignKey& key) {
    std::string signed_part(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_part += signature.trusted_comment;
    if (!verify_detached(signature.global_signature.data(), reinterpret_cast<const unsigned char*>(signed_part.data()),
                         signed_part.size(), key))
        return refuse("the trusted comment's signature does not match");
    return {};
}

// The file's own signature (over the file or its hash), then the global one.
common::Result<void> verify_signed(const unsigned char* signed_bytes, std::size_t length,
                                   const MinisignSignature& signature, const MinisignKey& key) {
    if (!verify_detached(signature.signature.data(), signed_bytes, length, key))
        return refuse("the package's signature does not match");
    return verify_global(signature, key);
}

common::Result<void> check_key(const MinisignSignature& signature, const MinisignKey& key) {
    if (!sodium_ready()) return refuse("the signature library could not start");
    if (signature.key_id != key.key_id) return refuse("the package was signed with another key");
    return {};
}

}  // namespace

common::Result<MinisignKey> read_minisign_key(std::string_view text) {
    // The configuration's form: the whole key file in base64.
    std::optional<std::string> file;
    if (!text.starts_with(kUntrusted) && text.size() != 56) file = common::base64_decode(text);
    const std::string_view source = file ? std::string_view(*file) : text;
    auto lines = lines_of(source);
    if (lines.size() == 1) return key_from_line(lines[0]);
    if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) return key_from_line(lines[1]);
    return refuse("invalid minisign public key");
}

common::Result<MinisignSignature> read_minisign_signature(std::string_view text) {
    auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return refuse("invalid minisign signature");
    auto raw = decode_exact<74>(lines[1]);
    auto global = decode_exact<64>(lines[3]);
    if (!raw || !global || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D'))
        return refuse("invalid minisign signature");
    MinisignSignature signature;
    signature.prehashed = (*raw)[1] == 'D';
    std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    signature.global_signature = *global;
    return signature;
}

common::Result<void> verify_minisign(std::string_view message, const MinisignSignature& signature,
                                     const MinisignKey& key) {
    if (auto ok = check_key(signature, key); !ok) return ok;
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (!signature.prehashed) return verify_signed(bytes, message.size(), signature, key);
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, message.size(), nullptr, 0);
    return verify_signed(hash, sizeof hash, signature, key);
}

common::Result<void> verify_minisign_file(const std::filesystem::path& path, std::string_view signature_text,
                                          std::string_view key_text, std::uint64_t max_bytes) {
    auto key = read_minisign_key(key_text);
    if (!key) return std::unexpected(key.error());
    auto signature = read_minisign_signature(signature_text);
    if (!signature) return std::unexpected(signature.error());
    if (!signature->prehashed) {
        // The legacy form signs the file itself: it has to be in memory whole.
        auto bytes = common::read_file(path, max_bytes);
        if (!bytes) return refuse("cannot read the package: " + bytes.error());
        return verify_minisign(*bytes, *signature, *key);
    }
    if (auto ok = check_key(*signature, *key); !ok) return ok;
    auto fd = common::open_regular_file(path);
    if (!fd) return refuse("cannot read the package: " + fd.error());
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::uint64_t total = 0;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(std::string("cannot read the package: ") + std::strerror(errno));
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > max_bytes) return refuse("cannot read the package: file too large");
        crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    return verify_signed(hash, sizeof hash, *signature, *key);
}

}  // namespace mizzlet::update
