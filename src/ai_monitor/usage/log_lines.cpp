#include "ai_monitor/usage/log_lines.hpp"

#include <cstring>
#include <string>

namespace mizzlet::ai_monitor {

using nlohmann::json;

bool contains(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    return ::memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

std::optional<json> parse_log_value(std::string_view line) {
    json value = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<json> parse_log_object(std::string_view line) {
    auto value = parse_log_value(line);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::optional<std::string_view> text_at(const json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

std::vector<std::string_view> last_lines(std::string_view text, std::size_t count) {
    std::vector<std::string_view> lines;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    else if (text.empty()) return lines;
    while (lines.size() < count) {
        auto nl = text.rfind('\n');
        std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text = text.substr(0, nl);
    }
    return lines;
}

}  // namespace mizzlet::ai_monitor
