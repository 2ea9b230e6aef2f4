#include "ai_quota/tool_json.hpp"

#include <unordered_set>

#include "common/files.hpp"
#include "common/json.hpp"

namespace mizzlet::ai_quota {

namespace {

using Json = nlohmann::json;

// One open object or list while parsing: the names its members had so far.
struct Level {
    std::unordered_set<std::string> names;
};

}  // namespace

std::optional<Json> parse_tool_json(std::string_view text, const ToolJsonOptions& options) {
    std::vector<Level> levels;  // levels[d]: the container whose members have depth d
    bool refused = false;
    // nlohmann's callback parser reports every start and every member name, kept or not, with
    // the depth of the containers open; a member whose name the callback refuses is parsed
    // (so a fault in it still counts) but never stored.
    Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        const auto d = static_cast<std::size_t>(depth);
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                if (d + 1 > common::kJsonMaxDepth) refused = true;
                if (levels.size() <= d + 1) levels.resize(d + 2);
                levels[d + 1].names.clear();
                return true;
            case Json::parse_event_t::key: {
                const auto& name = parsed.get_ref<const std::string&>();
                if (d < levels.size() && !levels[d].names.insert(name).second) {
                    const bool allowed = options.repeated == RepeatedKeys::LaterWins ||
                                         (options.repeated == RepeatedKeys::LaterWinsAtTop && d == 1);
                    if (!allowed) refused = true;
                }
                return !options.keep || options.keep(d, name);
            }
            default: return true;
        }
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
        if (refused || value.is_discarded()) return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;  // out of memory: the file counts as unreadable
    }
}

std::optional<Json> read_tool_json(const std::filesystem::path& path, const ToolJsonOptions& options) {
    auto text = common::read_file(path);
    if (!text) return std::nullopt;
    return parse_tool_json(*text, options);
}

}  // namespace mizzlet::ai_quota
