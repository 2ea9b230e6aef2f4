// Other tools' texts made fit for a one-line status: repaired UTF-8, plain summaries, cuts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace mizzlet::ai_monitor {

// Decodes bytes as UTF-8, each invalid sequence becoming U+FFFD (common::next_char_lossy).
std::u32string decode_utf8_lossy(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);
using common::to_utf8_lossy;

// Trimmed of white space; past `limit` characters, its first limit - 1 and "…".
std::string truncate_chars(std::string_view text, std::size_t limit);

// A one-line plain summary of at most `limit` characters: tags dropped, links and Markdown marks
// left out, white space folded. Reads at most 4 x limit + 64 characters of the input.
std::string summarize_text(std::string_view text, std::size_t limit);

}  // namespace mizzlet::ai_monitor
