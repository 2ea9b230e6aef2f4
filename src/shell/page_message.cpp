#include "shell/page_message.hpp"

#include <charconv>

#include <fmt/format.h>

#include "common/json.hpp"
#include "shell/command_args.hpp"

namespace mizzlet::shell {

namespace {

using nlohmann::json;

std::string refused(std::string_view member, std::string_view expected, const json& message) {
    auto it = message.find(std::string(member));
    std::string found = it == message.end() ? "nothing" : describe_json_value(*it);
    return fmt::format("malformed page call: `{}` must be {}, found {}", member, expected, found);
}

Result<std::string> text_member(const json& message, std::string_view member) {
    auto it = message.find(std::string(member));
    if (it == message.end() || !it->is_string()) return std::unexpected(refused(member, "a string", message));
    return it->get<std::string>();
}

// The page interface writes the id first, so a message the strict reader refuses (a lone
// surrogate in a text, a repeated key) still settles the promise that waits for it.
std::optional<std::uint64_t> leading_call_id(std::string_view text) {
    constexpr std::string_view prefix = R"({"id":)";
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end == text.data() + text.size() || (*end != ',' && *end != '}')) return std::nullopt;
    return id;
}

// The command a message names, read from its start as the page interface writes it:
// {"id":N,"kind":"invoke","cmd":"<name>",...}; nothing for any other message.
std::string_view leading_command(std::string_view text) {
    constexpr std::string_view kind = R"("kind":"invoke","cmd":")";
    const auto comma = text.find(',');
    if (comma == std::string_view::npos || text.substr(comma + 1, kind.size()) != kind) return {};
    text.remove_prefix(comma + 1 + kind.size());
    const auto end = text.find('"');
    return end == std::string_view::npos || end > 64 ? std::string_view{} : text.substr(0, end);
}

Result<PageCall> read_call(const json& message) {
    PageCall call;
    auto kind = text_member(message, "kind");
    if (!kind || (*kind != "invoke" && *kind != "core"))
        return std::unexpected(refused("kind", R"("invoke" or "core")", message));
    if (auto args = message.find("args"); args != message.end()) {
        if (!args->is_object()) return std::unexpected(refused("args", "an object", message));
        call.args = *args;
    }
    if (*kind == "invoke") {
        auto name = text_member(message, "cmd");
        if (!name) return std::unexpected(name.error());
        call.name = std::move(*name);
        return call;
    }
    call.kind = PageCall::Kind::Core;
    auto module = text_member(message, "module");
    if (!module) return std::unexpected(module.error());
    auto op = text_member(message, "op");
    if (!op) return std::unexpected(op.error());
    call.module = std::move(*module);
    call.op = std::move(*op);
    return call;
}

}  // namespace

PageMessage read_page_message(std::string_view text, const PageCallLimit& limit) {
    const std::string_view command = leading_command(text);
    if (const std::size_t most = limit ? limit(command) : kDefaultPageCallBytes; text.size() > most)
        return {leading_call_id(text),
                std::unexpected(fmt::format("page call too large: {} bytes, `{}` takes at most {}", text.size(),
                                            command.empty() ? "this call" : command, most))};
    auto parsed = common::parse_json_strict(text);
    if (!parsed)
        return {leading_call_id(text),
                std::unexpected(fmt::format("malformed page call: not JSON: {}", parsed.error().describe()))};
    const json& message = *parsed;
    if (!message.is_object())
        return {std::nullopt, std::unexpected(fmt::format("malformed page call: expected an object, found {}",
                                                          describe_json_value(message)))};
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned())
        return {std::nullopt, std::unexpected(refused("id", "a non-negative integer", message))};
    return {id->get<std::uint64_t>(), read_call(message)};
}

}  // namespace mizzlet::shell
