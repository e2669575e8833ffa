#include "server/clip_wire.hpp"

#include "base64.hpp"

namespace kestrova::server {

std::string encode_base64(const std::vector<std::uint8_t>& bytes) { return base64::encode(bytes); }

std::vector<std::uint8_t> decode_base64(std::string_view text) { return base64::decode_lenient(text); }

protocol::server::Clipboard clipboard_msg(const clipboard::Clip& clip) {
  protocol::server::Clipboard msg;
  msg.text = clip.text;
  if (clip.png) msg.png_base64 = base64::encode(*clip.png);
  msg.concealed = clip.concealed;
  return msg;
}

}  // namespace kestrova::server
