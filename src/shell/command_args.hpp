// Reading a command's arguments, with the error texts the pages see:
//   invalid args `{key}` for command `{command}`: {cause}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command.hpp"

namespace mizzlet::shell {

// Command results: the value to resolve with, or the error value (usually a text). Members
// keep the order they were written in.
using CommandResult = std::expected<ReplyValue, ReplyValue>;

template <typename T>
using ArgResult = std::expected<T, nlohmann::json>;

class CommandArgs {
public:
    explicit CommandArgs(const CommandCall& call) : call_(call) {}

    ArgResult<std::string> text(std::string_view key) const;
    ArgResult<bool> boolean(std::string_view key) const;
    ArgResult<double> number(std::string_view key) const;
    ArgResult<std::uint64_t> integer(std::string_view key) const;  // non-negative integers only
    ArgResult<nlohmann::json> value(std::string_view key) const;   // any JSON value, unchanged

    // Absent and null alike give nothing; a value of another type fails as a required one would.
    ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
    ArgResult<std::optional<bool>> optional_boolean(std::string_view key) const;
    ArgResult<std::optional<std::uint64_t>> optional_integer(std::string_view key) const;
    ArgResult<std::optional<std::vector<std::string>>> optional_text_list(std::string_view key) const;

    // The argument error for `key` with a cause of the command's own.
    nlohmann::json error(std::string_view key, std::string_view cause) const;

private:
    // The raw value, or the missing-key / bytes-payload error.
    ArgResult<const nlohmann::json*> raw(std::string_view key) const;
    const nlohmann::json* present(std::string_view key) const;

    const CommandCall& call_;
};

// "a string", "a boolean", "an integer", "a number", "null", "a list", "an object" plus the value
// where it is short: the found side of a type mismatch.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace mizzlet::shell
