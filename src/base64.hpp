#pragma once
// Base64 with the standard alphabet ("+" and "/", "=" padding).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Lenient on purpose, because phones and pasted texts are not tidy: white
// space and "=" may appear anywhere and are skipped, any length is accepted
// and leftover bits at the end are dropped. Only a byte outside the alphabet
// is refused: Error "invalid base64".
std::vector<std::uint8_t> decode_lenient(std::string_view text);

}  // namespace kestrova::base64
