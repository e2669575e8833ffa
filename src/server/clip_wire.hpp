#pragma once
// Clipboard contents on the wire: PNG images travel as standard Base64.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard.hpp"
#include "protocol.hpp"

namespace kestrova::server {

protocol::server::Clipboard clipboard_msg(const clipboard::Clip& clip);
std::string encode_base64(const std::vector<std::uint8_t>& bytes);
// Lenient: skips white space and "=", accepts any length; throws
// Error "invalid base64" on a byte outside the standard alphabet.
std::vector<std::uint8_t> decode_base64(std::string_view text);

}  // namespace kestrova::server
