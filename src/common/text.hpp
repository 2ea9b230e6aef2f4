// UTF-8 text helpers. Case mapping and white space follow Unicode through GLib; the UTF-8
// coding itself is ours, one decoder for the whole program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mizzlet::common {

bool is_valid_utf8(std::string_view text);

// Length in bytes of the well-formed UTF-8 sequence at `pos` (1 to 4), or 0 when it is
// truncated, overlong, a surrogate or beyond U+10FFFF. `pos` must lie inside the text.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

inline constexpr char32_t kReplacementChar = 0xFFFD;

// The character at `pos`, moving `pos` past it. An ill-formed sequence gives U+FFFD and is
// skipped as one: its longest start that could still have been well-formed, else one byte.
// `pos` must lie inside the text.
char32_t next_char_lossy(std::string_view text, std::size_t& pos);

// The text with each ill-formed sequence replaced as next_char_lossy does; valid UTF-8 comes
// back unchanged.
std::string to_utf8_lossy(std::string_view bytes);

// Appends `c` as UTF-8; a surrogate or a value beyond U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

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

// Outside text quoted in a message: at most `max_bytes` of it, cut after a whole character
// and marked with "…" when cut, so a message stays short whatever it quotes.
inline constexpr std::size_t kQuoteMaxBytes = 64;
std::string quote_excerpt(std::string_view text, std::size_t max_bytes = kQuoteMaxBytes);

// 1-based line and column (counted in bytes) of a byte offset; an offset beyond the end
// counts as the end.
struct LineColumn {
    std::size_t line = 1;
    std::size_t column = 1;
};
LineColumn line_column(std::string_view text, std::size_t offset);

}  // namespace mizzlet::common
