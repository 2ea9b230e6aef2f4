// The short names the pet shows for keys, by virtual-key number (both input sources, the kernel's
// devices and the X server, map their keys to these numbers). A key without a label is not shown and not judged at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mizzlet::input {

std::optional<std::string_view> key_label(std::uint32_t vk);

// A labelled key whose down types text: Backspace, Space, digits, letters, punctuation. The
// focus policy leans towards hiding these in a window it cannot judge yet.
bool is_text_key(std::uint32_t vk);

}  // namespace mizzlet::input
