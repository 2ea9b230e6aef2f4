// Reading single JSON lines of other tools' logs: parsing without exceptions, and looking up
// the few values a reader wants without throwing on a missing key or a wrong type.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mizzlet::ai_monitor {

// A plain byte search, the readers' filter before any parsing.
bool contains(std::string_view text, std::string_view word);

// The line as JSON; none when it is not JSON (or, for the first, not an object).
std::optional<nlohmann::json> parse_log_value(std::string_view line);
std::optional<nlohmann::json> parse_log_object(std::string_view line);

// The text under `key` of an object; none when the value is missing or not a text.
std::optional<std::string_view> text_at(const nlohmann::json& object, std::string_view key);

// The last `count` lines of a text, newest first: lines end at "\n", a trailing "\r" is
// dropped, and nothing after a final "\n" makes a line.
std::vector<std::string_view> last_lines(std::string_view text, std::size_t count);

}  // namespace mizzlet::ai_monitor
