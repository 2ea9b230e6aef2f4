// Strict JSON reading and compact writing.
//
// nlohmann's own parser quietly keeps the last of a repeated key and reports faults as a byte
// offset. Our records treat a repeated key as an error and our messages name the line and
// column, so reading goes through this small reader; the result is an ordinary nlohmann value.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mizzlet::common {

struct JsonError {
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based, counted in bytes
    std::string message;

    // "<message> at line L column C"
    std::string describe() const;
};

// Nesting deeper than this is refused rather than recursing without bound.
inline constexpr std::size_t kJsonMaxDepth = 512;

// One JSON value, optionally surrounded by white space; anything after it is an error.
// Refuses repeated keys, invalid UTF-8, lone surrogates, control characters in strings,
// and numbers out of range.
std::expected<nlohmann::json, JsonError> parse_json_strict(std::string_view text);
std::expected<nlohmann::ordered_json, JsonError> parse_json_strict_ordered(std::string_view text);

// Each member of a top-level object as it stands in the text read: its value's own characters,
// no white space around them, by member name. A number keeps the digits it was written with,
// which a value read into nlohmann may not (an integer beyond 64 bits becomes a double).
using JsonMemberTexts = std::map<std::string, std::string_view, std::less<>>;

// As parse_json_strict, filling `members` (views into `text`) when the value is an object.
std::expected<nlohmann::json, JsonError> parse_json_strict(std::string_view text, JsonMemberTexts& members);

// Compact form: no white space between tokens, non-ASCII as UTF-8, only the escapes JSON
// requires. Invalid UTF-8 inside strings is replaced rather than thrown.
std::string dump_compact(const nlohmann::json& value);
std::string dump_compact(const nlohmann::ordered_json& value);

}  // namespace mizzlet::common
