#pragma once
// Walking UTF-8 text one Unicode scalar value at a time. Text that comes from
// outside (phone names, HTTP bodies) may be malformed; every malformed
// sequence reads as U+FFFD so that nothing downstream sees broken bytes.

#include <string>
#include <string_view>

namespace kestrova::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar value that starts at `pos` and advances `pos` past it
// (past one byte when the sequence is malformed). `pos` must be < text.size().
char32_t next(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t scalar);

// The text with every malformed sequence replaced by U+FFFD.
std::string sanitized(std::string_view text);

// Unicode's White_Space property.
bool is_white_space(char32_t c);

}  // namespace kestrova::utf8
