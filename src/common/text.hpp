// UTF-8 text helpers. Case mapping and white space follow Unicode through GLib.
#pragma once

#include <string>
#include <string_view>

namespace mizzlet::common {

bool is_valid_utf8(std::string_view text);

// Length in bytes of the well-formed UTF-8 sequence at `pos` (1 to 4), or 0 when it is
// truncated, overlong, a surrogate or beyond U+10FFFF. `pos` must lie inside the text.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// Unicode White_Space: GLib's space classes plus U+0085 (NEXT LINE), which GLib files as a
// control character.
bool is_unicode_space(char32_t c);

// Removes Unicode white space from both ends. The text must be valid UTF-8.
std::string_view trim_unicode(std::string_view text);

// Unicode lower and upper case. Invalid UTF-8 comes back unchanged.
std::string to_lower_utf8(std::string_view text);
std::string to_upper_utf8(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t utf8_length(std::string_view text);

}  // namespace mizzlet::common
