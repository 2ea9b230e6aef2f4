#include "update/manifest.hpp"

#include <fmt/format.h>

#include "common/base64.hpp"
#include "common/json.hpp"

namespace mizzlet::update {

using nlohmann::json;

namespace {

std::unexpected<UpdateFailure> invalid(std::string_view why) {
    return std::unexpected(UpdateFailure{UpdateFailure::Kind::Other, fmt::format("invalid update manifest: {}", why)});
}

const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The signature file's text: as written, or decoded from base64 (as release tools write it).
std::optional<std::string> signature_text(const std::string& field) {
    if (field.starts_with("untrusted comment:")) return field;
    return common::base64_decode(field);
}

}  // namespace

bool is_newer_version(const common::SemVer& candidate, const common::SemVer& running) {
    return common::compare_semver(candidate, running) > 0;
}

std::expected<std::optional<Update>, UpdateFailure> read_manifest(std::string_view text,
                                                                  const common::SemVer& running) {
    auto root = common::parse_json_strict(text);
    if (!root) return invalid(root.error().describe());
    if (!root->is_object()) return invalid("not an object");
    const json* version = member(*root, "version");
    if (version == nullptr || !version->is_string()) return invalid("\"version\" is not a text");
    std::string_view version_text = version->get_ref<const std::string&>();
    if (version_text.starts_with('v')) version_text.remove_prefix(1);
    auto parsed = common::parse_semver(version_text);
    if (!parsed) return invalid("\"version\" is not a semantic version");
    if (!is_newer_version(*parsed, running)) return std::optional<Update>();

    Update update;
    update.version = std::string(version_text);
    if (const json* notes = member(*root, "notes"); notes != nullptr && !notes->is_null()) {
        if (!notes->is_string()) return invalid("\"notes\" is not a text");
        update.notes = notes->get<std::string>();
    }
    const json* platforms = member(*root, "platforms");
    if (platforms == nullptr || !platforms->is_object()) return invalid("\"platforms\" is not an object");
    const json* entry = member(*platforms, kPlatformKey);
    if (entry == nullptr)
        return std::unexpected(UpdateFailure{UpdateFailure::Kind::NotFound,
                                             fmt::format("the update manifest has no package for {}", kPlatformKey)});
    if (!entry->is_object()) return invalid(fmt::format("\"{}\" is not an object", kPlatformKey));
    const json* url = member(*entry, "url");
    const json* signature = member(*entry, "signature");
    if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty())
        return invalid("the package has no \"url\"");
    if (signature == nullptr || !signature->is_string()) return invalid("the package has no \"signature\"");
    auto signature_file = signature_text(signature->get<std::string>());
    if (!signature_file) return invalid("the package's \"signature\" is neither a signature nor base64");
    update.url = url->get<std::string>();
    update.signature = std::move(*signature_file);
    return update;
}

}  // namespace mizzlet::update
