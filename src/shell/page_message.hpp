// A page's message to the shell, read with every member checked. Anything in a page may post
// to the message handler, so no member is trusted to have the type the page interface gives it:
// a wrong one refuses the message with a text instead of reaching a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/types.hpp"

namespace mizzlet::shell {

struct PageCall {
    enum class Kind { Invoke, Core };
    Kind kind = Kind::Invoke;
    std::string name;    // invoke: the program's command
    std::string module;  // core: the shell's own module and operation
    std::string op;
    nlohmann::json args = nlohmann::json::object();  // always an object
};

struct PageMessage {
    std::optional<std::uint64_t> id;  // the call to answer; none: nobody waits for an answer
    Result<PageCall> call;            // or why the message is refused
};

// The largest message a page may post for a command (by name; "" for the shell's own calls),
// checked before the message is read, so a huge argument costs nothing but the refusal.
using PageCallLimit = std::function<std::size_t(std::string_view command)>;
inline constexpr std::size_t kDefaultPageCallBytes = std::size_t(1) << 20;

// `text` is the message as posted; a message that is not a text never reaches here. Without a
// limit every message may take kDefaultPageCallBytes.
PageMessage read_page_message(std::string_view text, const PageCallLimit& limit = {});

}  // namespace mizzlet::shell
